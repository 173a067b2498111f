#pragma once

// What every dialog of the program shares: members kept in a plain record and moved to and from
// the widgets by DoDataExchange, a modal run that starts with OnInitDialog, controls placed from
// the layout's dialog units with the font in use, and the program's pictures.

#include <QDialog>
#include <QIcon>
#include <QString>

class ExchangeDialog : public QDialog {
    Q_OBJECT

  public:
    // Runs the dialog modally: OnInitDialog, then the dialog's own event loop until OnOK or
    // OnCancel ends it. Returns QDialog::Accepted or QDialog::Rejected.
    int DoModal();

    // Readies the dialog before it is shown: by default, writes the members to the controls.
    virtual void OnInitDialog();
    // Moves the members to the controls, or with `to_members` the controls to the members.
    virtual void DoDataExchange(bool to_members) = 0;

    // Enter on the default button and Escape, the close box or the window-close shortcut come
    // here, as OK and Cancel.
    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }

  protected:
    explicit ExchangeDialog(QWidget* parent = nullptr);

    // Sizes the dialog and places each control from the rectangle in dialog units its layout
    // keeps (the properties "dialogSize" and "dialogRect"), converted with the base units of the
    // dialog's font: a horizontal unit is a quarter of the font's average character width, a
    // vertical one an eighth of its height. A label, check box or radio button too low for its
    // text in this font grows around its middle, and one too narrow grows to the right (widening
    // the dialog when it would pass its edge), so that no text is clipped. Call after the layout
    // is set up.
    void PlaceControls();
    // Binds the buttons OK (okButton) and Cancel (cancelButton), where the layout has them, to OnOK
    // and OnCancel, as the standard buttons of every dialog but the main one.
    void ConnectStandardButtons();

    // Reads the controls into the members and ends the dialog with Accepted.
    virtual void OnOK();
    // Ends the dialog with Rejected; the members keep what they held.
    virtual void OnCancel();
};

// The program's icon: the icon theme's "kestrune" when the theme has one, else the program's own.
QIcon ProgramIcon();
// A picture from the icon theme, such as "folder-new", or the program's own of that name.
QIcon ThemePicture(const QString& name);
