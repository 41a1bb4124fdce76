#include "CustomCellForCheckedHosts.h"

CustomCellForCheckedHosts::CustomCellForCheckedHosts(QWidget *parent)
    : ListCell(parent)
{
    setupUi(this);
}
