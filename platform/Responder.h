#pragma once

class QLineEdit;
class QWidget;

// What a text field tells its delegate about editing. Editing begins when the field takes
// the keyboard focus and ends when it gives the focus to something else or resigns it.
// Switching to another window and back is not an end and a new beginning: the field is still
// being edited when its window comes back.
class TextFieldDelegate
{
public:
    virtual ~TextFieldDelegate() = default;

    virtual void textFieldDidBeginEditing(QLineEdit *field);
    // Answering false keeps the focus in the field. Not asked when editing is ended by force.
    virtual bool textFieldShouldEndEditing(QLineEdit *field);
    // Editing ended, whichever way: focus given elsewhere, resigned, or ended by force.
    virtual void textFieldDidEndEditing(QLineEdit *field);
};

// Pass nullptr to remove the field's delegate. The delegate must outlive the field or be
// removed first.
void setTextFieldDelegate(QLineEdit *field, TextFieldDelegate *delegate);

// Gives the view the keyboard focus; it reaches the view when its window is active.
void becomeFirstResponder(QWidget *view);
// Takes the keyboard focus from the view, unless its text field delegate refuses; returns
// whether the view no longer holds it.
bool resignFirstResponder(QWidget *view);
// Ends editing of whatever holds the keyboard focus inside `view` (or `view` itself), so the
// keyboard goes away. With `force` the delegate is not asked. Returns whether editing ended.
bool endEditing(QWidget *view, bool force);
