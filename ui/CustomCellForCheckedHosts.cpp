/*
 * Builds the history row's widgets from its generated form; setupUi creates the outlets on this
 * widget.
 */
#include <ui/CustomCellForCheckedHosts.h>

CustomCellForCheckedHosts::CustomCellForCheckedHosts(QWidget *parent)
    : QWidget(parent)
{
    setupUi(this);
}
