#pragma once

#include <QList>
#include <QString>

#include <functional>

class ScreenController;

enum class SeguePresentation {
    Push, // onto the source's navigation stack (shown modally when it has none)
    Modal, // presented over everything
};

// One way from a screen to another: the identifier a screen performs, how the destination
// is shown, and how a fresh destination is made.
struct Segue
{
    QString identifier;
    SeguePresentation presentation = SeguePresentation::Push;
    std::function<ScreenController *()> makeDestination;
};

// The segues of the app, looked up by identifier. Screens that a segue shows get the table
// of the screen that performed it.
class SegueTable
{
public:
    void add(Segue segue);
    const Segue *find(const QString &identifier) const;

private:
    QList<Segue> m_segues;
};
