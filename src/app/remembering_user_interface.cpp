/*
 * Each of the three reporting methods stores its text in `last_message_` before forwarding to the
 * wrapped interface, so each call overwrites the one before. Every other method is forwarded
 * without being recorded.
 */
#include "app/remembering_user_interface.h"

#include "base/status.h"

void RememberingUserInterface::ShowMessage(const std::string& text) {
    last_message_ = text;
    shown_.ShowMessage(text);
}

void RememberingUserInterface::ShowAlert(const std::string& text) {
    last_message_ = text;
    shown_.ShowAlert(text);
}

void RememberingUserInterface::ReportComError(const Status& status) {
    last_message_ = ResultCodeText(status);
    shown_.ReportComError(status);
}
