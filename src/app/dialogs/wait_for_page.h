#pragma once

// The box shown while the page to archive is still loading. It closes itself after a second, so
// that the caller can look at the page again.

#include <QBasicTimer>
#include <memory>
#include <string>

#include "app/dialogs/exchange_dialog.h"

namespace Ui {
class Oskel_PWF_Complete;
}

class Oskel_PWF_Complete final : public ExchangeDialog {
    Q_OBJECT

  public:
    explicit Oskel_PWF_Complete(QWidget* parent = nullptr);
    ~Oskel_PWF_Complete() override;

    std::string ShownText;   // what the box shows
    std::string InputText;   // what the caller hands in: the page's URL
    bool Cancelled = false;  // set by the Cancel command

    void OnInitDialog() override;
    void DoDataExchange(bool to_members) override;
    // Cancel, Escape and the window-close shortcut.
    void OnCancel() override;
    // The one-second tick: ends the run as a cancel that nobody asked for.
    void OnTimer(int id);

  protected:
    void timerEvent(QTimerEvent* event) override;
    // Without a title bar the box draws its own frame.
    void paintEvent(QPaintEvent* event) override;

  private:
    std::unique_ptr<Ui::Oskel_PWF_Complete> ui_;
    QBasicTimer timer_;
};

// Shows the box for `text` once: 1 when the user chose "Save now", -1 on Cancel, 0 when the box
// closed itself after a second.
int WaitForPage(const std::string& text);
