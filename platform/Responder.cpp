/*
 * Watches a text field's focus events through a helper object and reports the beginning and end of
 * editing to the field's delegate. Free functions move the keyboard focus, letting that helper ask
 * the delegate before the focus is cleared. The helper is a direct child of the field and is found
 * again by its type, so it is deleted together with the field. Editing is ended before focus is
 * cleared, so the focus-out that follows finds editing already over and does not report a second
 * end.
 */
#include <platform/Responder.h>

#include <QFocusEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

namespace {

// Turns a field's focus changes into the begin and end of editing for its delegate.
class EditingObserver : public QObject
{
    Q_OBJECT

public:
    // Parented to the field so it is destroyed with it; as an event filter it sees the field's
    // focus events before the field does.
    EditingObserver(QLineEdit *field, TextFieldDelegate *delegate)
        : QObject(field)
        , m_field(field)
        , m_delegate(delegate)
    {
        field->installEventFilter(this);
    }

    void setDelegate(TextFieldDelegate *delegate) { m_delegate = delegate; }

    // Asks the delegate (unless forced) and, when it agrees, ends editing before the focus
    // leaves, so the focus-out that follows is not taken for another end.
    bool endEditing(bool force)
    {
        // When no editing is under way there is nothing to end, so this reports success.
        if (!m_editing)
            return true;
        // A refusal leaves m_editing set, so a later attempt asks the delegate again.
        if (!force && !m_delegate->textFieldShouldEndEditing(m_field))
            return false;
        m_editing = false;
        m_delegate->textFieldDidEndEditing(m_field);
        return true;
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn)
            beginEditing();
        else if (event->type() == QEvent::FocusOut)
            focusLeft(static_cast<QFocusEvent *>(event)->reason());
        // Returning false lets the field handle its focus events as usual.
        return false;
    }

private:
    void beginEditing()
    {
        if (m_editing)
            return;
        m_editing = true;
        m_delegate->textFieldDidBeginEditing(m_field);
    }

    void focusLeft(Qt::FocusReason reason)
    {
        // The window went to the back, or a context menu opened: still editing.
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
            return;
        // The focus is given back through a zero-delay timer, so it runs after the focus change
        // now under way has finished.
        if (!endEditing(false))
            QTimer::singleShot(0, m_field, [field = m_field] { field->setFocus(Qt::OtherFocusReason); });
    }

    QLineEdit *m_field;
    TextFieldDelegate *m_delegate;
    bool m_editing = false;
};

EditingObserver *observerOf(const QWidget *view)
{
    // FindDirectChildrenOnly keeps an observer that belongs to a nested field from being taken for
    // this view's own.
    return view->findChild<EditingObserver *>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

void TextFieldDelegate::textFieldDidBeginEditing(QLineEdit *) { }

bool TextFieldDelegate::textFieldShouldEndEditing(QLineEdit *)
{
    return true;
}

void TextFieldDelegate::textFieldDidEndEditing(QLineEdit *) { }

// Replacing a delegate reuses the existing observer, so a field never gets a second event filter;
// deleting a null observer does nothing.
void setTextFieldDelegate(QLineEdit *field, TextFieldDelegate *delegate)
{
    EditingObserver *observer = observerOf(field);
    if (!delegate) {
        delete observer;
        return;
    }
    if (observer)
        observer->setDelegate(delegate);
    else
        new EditingObserver(field, delegate);
}

void becomeFirstResponder(QWidget *view)
{
    view->setFocus(Qt::OtherFocusReason);
}

// A view with no observer always gives up the focus; only a refusing delegate keeps it.
bool resignFirstResponder(QWidget *view)
{
    if (EditingObserver *observer = observerOf(view); observer && !observer->endEditing(false))
        return false;
    view->clearFocus();
    return true;
}

bool endEditing(QWidget *view, bool force)
{
    // Acts only when the window's focus widget is the view or lies inside it; otherwise there is
    // nothing to end there, so it reports success.
    QWidget *focused = view->window()->focusWidget();
    if (!focused || (focused != view && !view->isAncestorOf(focused)))
        return true;
    if (EditingObserver *observer = observerOf(focused); observer && !observer->endEditing(force))
        return false;
    focused->clearFocus();
    return true;
}

#include "Responder.moc"
