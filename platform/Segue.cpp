/*
 * Keeps the segues in the order added; find scans them and returns the first with the identifier,
 * or null.
 */
#include <platform/Segue.h>

void SegueTable::add(Segue segue)
{
    m_segues.append(std::move(segue));
}

const Segue *SegueTable::find(const QString &identifier) const
{
    for (const Segue &segue : m_segues) {
        if (segue.identifier == identifier)
            return &segue;
    }
    return nullptr;
}
