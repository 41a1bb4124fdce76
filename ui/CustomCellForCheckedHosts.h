#pragma once

#include "ListCell.h"
#include "ui_CustomCellForCheckedHosts.h"

// A row of the history list. The list fills the outlets `host`, `checkedTime` and
// `monitoringStatus`; the cell has no behaviour of its own.
class CustomCellForCheckedHosts : public ListCell, public Ui::CustomCellForCheckedHosts
{
    Q_OBJECT

public:
    explicit CustomCellForCheckedHosts(QWidget *parent = nullptr);
};
