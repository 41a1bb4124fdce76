#pragma once

#include "ListCell.h"
#include "ui_CustomCellForMonitoringHosts.h"

// A row of the monitoring list. The list fills the outlets `host`, `checkedTime`,
// `issuerName`, `issuedOn`, `expiresOn`, `daysToExpiry` (the coloured days badge) and
// `daysToExpiryLabel` (its caption). The badge keeps its colour while the row is selected
// or highlighted.
class CustomCellForMonitoringHosts : public ListCell, public Ui::CustomCellForMonitoringHosts
{
    Q_OBJECT

public:
    explicit CustomCellForMonitoringHosts(QWidget *parent = nullptr);

    void setSelected(bool selected, bool animated) override;
    void setHighlighted(bool highlighted, bool animated) override;
};
