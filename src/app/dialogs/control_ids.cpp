/*
 * Both lookups scan a dialog's table in order and return the first match. A repeated id or name
 * therefore resolves to its earliest entry.
 */
#include "app/dialogs/control_ids.h"

#include <algorithm>

std::string_view ControlName(std::span<const ControlId> table, int id) {
    const auto found =
        std::find_if(table.begin(), table.end(), [id](const ControlId& c) { return c.id == id; });
    return found == table.end() ? std::string_view() : found->name;
}

std::optional<int> ControlIdOf(std::span<const ControlId> table, std::string_view name) {
    const auto found = std::find_if(table.begin(), table.end(),
                                    [name](const ControlId& c) { return c.name == name; });
    if (found == table.end()) return std::nullopt;
    return found->id;
}
