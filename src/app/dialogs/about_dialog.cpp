/*
 * Builds the About box from its layout and sets the program icon on the icon label and on the
 * window.
 */
#include "app/dialogs/about_dialog.h"

#include <QLabel>

#include "ui_about_dialog.h"

AboutDialog::AboutDialog(QWidget* parent)
    : ExchangeDialog(parent), ui_(std::make_unique<Ui::AboutDialog>()) {
    ui_->setupUi(this);
    PlaceControls();
    ConnectStandardButtons();
    // The pixmap is square, sized to the label's shorter side: a 64×48 label gets a 48×48 icon.
    const int side = std::min(ui_->programIconLabel->width(), ui_->programIconLabel->height());
    ui_->programIconLabel->setPixmap(ProgramIcon().pixmap(side, side));
    setWindowIcon(ProgramIcon());
}

AboutDialog::~AboutDialog() = default;
