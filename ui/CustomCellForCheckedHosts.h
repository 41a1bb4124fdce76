#pragma once

#include "ui_CustomCellForCheckedHosts.h"

#include <QWidget>

// The form of a history row, from its interface file, with the outlets `host`,
// `checkedTime` and `monitoringStatus`. The history's delegate fills and draws it; it has no
// behaviour of its own.
class CustomCellForCheckedHosts : public QWidget, public Ui::CustomCellForCheckedHosts
{
    Q_OBJECT

public:
    explicit CustomCellForCheckedHosts(QWidget *parent = nullptr);
};
