/*
 * The new-subfolder name box: construction builds the layout, places it in dialog units and binds
 * OK and Cancel. Opening writes Name into the edit and selects it, and OK reads the edit back into
 * Name.
 */
#include "app/dialogs/new_folder.h"

#include <QLineEdit>
#include <QPushButton>

#include "ui_new_folder.h"

NewFolder::NewFolder(QWidget* parent)
    : ExchangeDialog(parent), ui_(std::make_unique<Ui::NewFolder>()) {
    ui_->setupUi(this);
    PlaceControls();
    ConnectStandardButtons();
}

NewFolder::~NewFolder() = default;

void NewFolder::OnInitDialog() {
    // Name must be in the edit before selectAll, or the selection would cover the old text.
    DoDataExchange(false);
    // The proposed name is selected, so that typing replaces it.
    ui_->subfolderNameEdit->setFocus(Qt::OtherFocusReason);
    ui_->subfolderNameEdit->selectAll();
}

void NewFolder::DoDataExchange(bool to_members) {
    if (to_members) {
        Name = ui_->subfolderNameEdit->text().toStdString();
    } else {
        ui_->subfolderNameEdit->setText(QString::fromStdString(Name));
    }
}
