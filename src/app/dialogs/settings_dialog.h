#pragma once

// The settings box: the main dialog's four option flags, and whether saves store the parts of
// modern pages (kept by the caller in the options file, apart from the four).

#include <memory>

#include "app/dialogs/exchange_dialog.h"

namespace Ui {
class Dravo_Settings;
}

class Dravo_Settings final : public ExchangeDialog {
    Q_OBJECT

  public:
    explicit Dravo_Settings(QWidget* parent = nullptr);
    ~Dravo_Settings() override;

    // The values shown and, after Accept, chosen.
    bool SaveImages = false;
    bool PagePreview = false;
    bool WaitComplete = false;
    // The values the caller hands in; the box opens with them.
    bool InitSaveImages = false;
    bool InitPagePreview = false;
    bool InitWaitComplete = false;
    bool InitUseSaveAsDialog = false;
    bool UseSaveAsDialog = false;
    // Store modern page parts: shown and chosen, and handed in.
    bool ModernParts = true;
    bool InitModernParts = true;

    void OnInitDialog() override;
    void DoDataExchange(bool to_members) override;

  private:
    std::unique_ptr<Ui::Dravo_Settings> ui_;
};
