#include "platform/automation/page_scripts.h"

std::string ScriptCall(std::string_view function, const nlohmann::json& arguments) {
    std::string call = "(";
    call += function;
    call += ")(";
    bool first = true;
    for (const nlohmann::json& argument : arguments) {
        if (!first) call += ", ";
        first = false;
        // JSON is JavaScript; text that is not UTF-8 is written as the page would read it.
        call += argument.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    return call + ")";
}
