#pragma once

// The box that asks for the name of a new subfolder.

#include <memory>
#include <string>

#include "app/dialogs/exchange_dialog.h"

namespace Ui {
class NewFolder;
}

class NewFolder final : public ExchangeDialog {
    Q_OBJECT

  public:
    explicit NewFolder(QWidget* parent = nullptr);
    ~NewFolder() override;

    // The name in the box, as typed: neither trimmed nor checked here.
    std::string Name;

    void OnInitDialog() override;
    void DoDataExchange(bool to_members) override;

  private:
    std::unique_ptr<Ui::NewFolder> ui_;
};
