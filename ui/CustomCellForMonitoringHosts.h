#pragma once

#include "ui_CustomCellForMonitoringHosts.h"

#include <QWidget>

// The form of a monitoring row, from its interface file, with the outlets `host`,
// `checkedTime`, `issuerName`, `issuedOn`, `expiresOn`, `daysToExpiry` (the coloured days
// badge, with rounded corners) and `daysToExpiryLabel` (its caption). The monitoring list's
// delegate fills and draws it; the selection colour is drawn behind it, so the badge keeps
// its own colour in a selected row.
class CustomCellForMonitoringHosts : public QWidget, public Ui::CustomCellForMonitoringHosts
{
    Q_OBJECT

public:
    explicit CustomCellForMonitoringHosts(QWidget *parent = nullptr);
};
