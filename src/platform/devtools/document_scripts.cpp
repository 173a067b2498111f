/*
 * Builds the JavaScript expression texts that read a document, as strings with numbers and URLs
 * spliced in. ElementBatchExpression leaves its batch in globalThis.kestruneBatch and
 * PieceExpression reads from it, so a batch must be evaluated before its pieces, in the same
 * world.
 */
#include "platform/devtools/document_scripts.h"

#include <nlohmann/json.hpp>

std::string JsonText(const std::string& text) {
    // The replace handler turns bytes that are not valid UTF-8 into U+FFFD instead of throwing,
    // and non-ASCII text is kept as it is rather than escaped.
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string ElementBatchExpression(std::size_t index, std::size_t elements, std::size_t characters,
                                   std::size_t piece_characters, bool live_state) {
    // The loop breaks only after the text that pushes size past `characters`, so a batch may
    // overshoot by one text. A text over `piece_characters` is returned as its length, a number,
    // for example ["ab", 7] with a limit of 4.
    return "(() => { const all = document.all; const out = []; let size = 0;"
           " for (let i = " +
           std::to_string(index) + "; i < all.length && out.length < " + std::to_string(elements) +
           "; ++i) {"
           " const html = " +
           std::string(live_state ? "globalThis.kestruneLive.outer(all[i])" : "all[i].outerHTML") +
           "; out.push(html); size += html.length;"
           " if (size > " +
           std::to_string(characters) +
           ") break; }"
           " globalThis.kestruneBatch = out;"
           " return out.map(h => h.length > " +
           std::to_string(piece_characters) + " ? h.length : h); })()";
}

std::string PieceExpression(std::size_t batch_index, std::size_t from,
                            std::size_t piece_characters) {
    // With from 0 and pieces of 4, end is 4, or 3 if unit 3 is a high surrogate. The end > from +
    // 1 guard keeps every piece at least one unit long. The returned end is where the next piece
    // starts.
    return "(() => { const s = globalThis.kestruneBatch[" + std::to_string(batch_index) +
           "]; const from = " + std::to_string(from) + "; let end = Math.min(s.length, from + " +
           std::to_string(piece_characters) +
           "); if (end < s.length && end > from + 1 && (s.charCodeAt(end - 1) & 0xFC00) === "
           "0xD800) --end; return [end, s.substring(from, end)]; })()";
}

std::string LoadFinishedExpression(const std::string& url) {
    // A resource's timing entry is made when its last byte has come. The page keeps only so many
    // entries (250 unless it asks for more); once they are full, a page whose loading has ended
    // holds nothing that is still loading.
    return "(() => { const url = " + JsonText(url) +
           "; const e = performance.getEntriesByName(url, 'resource');"
           " if (e.length > 0) { const last = e[e.length - 1];"
           " return last.responseEnd > 0 && !(last.responseStatus >= 400); }"
           " return performance.getEntriesByType('resource').length >= 250 &&"
           " document.readyState === 'complete'; })()";
}

std::string StyleSheetTextExpression(const std::string& url) {
    // Reading cssRules throws for a sheet of another origin, which yields null.
    return "(() => { for (const sheet of document.styleSheets) { if (sheet.href === " +
           JsonText(url) +
           ") { try { return Array.from(sheet.cssRules, r => r.cssText).join('\\n') + '\\n'; }"
           " catch (e) { return null; } } } return null; })()";
}
