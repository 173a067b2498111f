#pragma once

// The About box: the program's icon, name and version.

#include <memory>

#include "app/dialogs/exchange_dialog.h"

namespace Ui {
class AboutDialog;
}

class AboutDialog final : public ExchangeDialog {
    Q_OBJECT

  public:
    explicit AboutDialog(QWidget* parent = nullptr);
    ~AboutDialog() override;

    // Nothing to exchange: the box only shows.
    void DoDataExchange(bool) override {}

  private:
    std::unique_ptr<Ui::AboutDialog> ui_;
};
