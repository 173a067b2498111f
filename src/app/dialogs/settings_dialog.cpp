#include "app/dialogs/settings_dialog.h"

#include <QCheckBox>
#include <QPushButton>

#include "ui_settings_dialog.h"

Dravo_Settings::Dravo_Settings(QWidget* parent)
    : ExchangeDialog(parent), ui_(std::make_unique<Ui::Dravo_Settings>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    PlaceControls();
    ConnectStandardButtons();
}

Dravo_Settings::~Dravo_Settings() = default;

void Dravo_Settings::OnInitDialog() {
    SaveImages = InitSaveImages;
    PagePreview = InitPagePreview;
    WaitComplete = InitWaitComplete;
    UseSaveAsDialog = InitUseSaveAsDialog;
    ModernParts = InitModernParts;
    DoDataExchange(false);
    ui_->okButton->setFocus(Qt::OtherFocusReason);
}

void Dravo_Settings::DoDataExchange(bool to_members) {
    // Here 1012 is the preview option and 1011 the wait option, the other way round from the
    // main dialog; the check boxes are named, and the values go, by meaning.
    const struct {
        QCheckBox* check_box;
        bool& member;
    } exchanges[] = {
        {ui_->saveImagesCheck, SaveImages},
        {ui_->pagePreviewCheck, PagePreview},
        {ui_->waitCompleteCheck, WaitComplete},
        {ui_->useSaveAsDialogCheck, UseSaveAsDialog},
        // The caller keeps this one apart from the four flags.
        {ui_->modernPartsCheck, ModernParts},
    };
    for (const auto& exchange : exchanges) {
        if (to_members) {
            exchange.member = exchange.check_box->isChecked();
        } else {
            exchange.check_box->setChecked(exchange.member);
        }
    }
}
