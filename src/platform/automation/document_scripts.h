#pragma once

// How a browser document is read, whatever protocol carries the reading: the JavaScript
// expressions, evaluated in a world of the program's own (an isolated world, a sandbox), each
// giving a value that travels as JSON, and the element texts read with them. One text for every
// browser, so that every browser's page reads alike.

#include <chrono>
#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

// Elements whose outer HTML one call brings: a page's <html> element (always the first) comes at
// once. The elements after it lie within it, so more of them come only while the batch is short:
// a long page's text travels once, not once per nesting level.
inline constexpr std::size_t kBatchElements = 64;
inline constexpr std::size_t kBatchCharacters = 256 * 1024;
// An answer of 4 Mi UTF-16 units comes in a second or so even when every one is escaped.
inline constexpr std::size_t kPieceCharacters = 4 * 1024 * 1024;
// Pieces asked for at once where the protocol lets calls go out before their answers come.
inline constexpr std::size_t kPiecesInFlight = 8;
// What serialising one element of a page may take on a slow, busy machine, beyond the deadline
// of any call: a page of 100 MB in two million elements gets 100 s more.
inline constexpr std::chrono::microseconds kSerialiseTimePerElement{50};

// The document's type declaration as the browser serialises it, or "".
std::string DoctypeExpression();
// The number of elements of `document.all`, -1 for a document without it.
inline constexpr const char* kElementCountExpression =
    "document.all !== undefined ? document.all.length : -1";
// [has focus, visibility state] of the document.
inline constexpr const char* kFocusExpression = "[document.hasFocus(), document.visibilityState]";

// The expressions that call the page scripts of the same names (page_scripts.h).
std::string ElementBatchExpression(std::size_t index, std::size_t elements, std::size_t characters,
                                   std::size_t piece_characters, bool live_state);
std::string PieceExpression(std::size_t batch_index, std::size_t piece,
                            std::size_t piece_characters);
std::string LoadFinishedExpression(const std::string& url);
std::string StyleSheetTextExpression(const std::string& url);

// The outer HTML of a document's elements in `document.all` order, its line breaks CR LF, read
// through `evaluate` (an expression in the document's own world, within a deadline) in batches
// kept in that world, a long text in pieces, so that no answer is too large to come in time.
class ElementTexts {
  public:
    using Evaluator = std::function<Result<nlohmann::json>(const std::string& expression,
                                                           std::chrono::milliseconds timeout)>;
    // Evaluates all `expressions` at once (sent before any answer is read), each value in order.
    using ManyEvaluator =
        std::function<std::vector<Result<nlohmann::json>>(const std::vector<std::string>&)>;
    // Without `evaluate_many`, pieces are asked for one after another.
    ElementTexts(Evaluator evaluate, std::chrono::milliseconds call_timeout,
                 ManyEvaluator evaluate_many = {})
        : evaluate_(std::move(evaluate)),
          evaluate_many_(std::move(evaluate_many)),
          call_timeout_(call_timeout) {}

    // Forgets what was read, for a document now of `element_count` elements.
    void Restart(std::size_t element_count);
    // The text of the element at `index`; a text longer than `piece_characters` UTF-16 units
    // comes in pieces of that size. With `live_state`, as the live state script writes it. Each
    // text is kept only until it is given: an element asked for again is read from the browser
    // again.
    Result<std::string> OuterHtml(std::size_t index, std::size_t piece_characters, bool live_state);

  private:
    Result<std::string> ReadInPieces(std::size_t batch_index, std::size_t length,
                                     std::size_t piece_characters);

    Evaluator evaluate_;
    ManyEvaluator evaluate_many_;
    std::chrono::milliseconds call_timeout_;
    // Outer HTML of the elements from `batch_start_` on, read in one call, line breaks made
    // CR LF; none for a text already given.
    std::size_t batch_start_ = 0;
    std::vector<std::optional<std::string>> batch_;
    std::size_t element_count_ = 0;
};

// The page text as the browser gives it, its line breaks made CR LF: a CR still in the text came
// from a character reference or a script (the parser turned every CR LF and lone CR into LF), so
// it is written back as "&#13;"; then every LF becomes CR LF.
std::string CrLfLineBreaks(std::string_view text);
// The same, appended to `out`: a text that comes in pieces is written once.
void AppendCrLfLineBreaks(std::string_view text, std::string& out);

// Decodes standard base64 (padding optional); nothing when `text` is not base64.
std::optional<std::string> DecodeBase64(const std::string& text);
