#pragma once

// The JavaScript expressions a browser document is read with, whatever protocol carries them:
// evaluated in a world of the program's own (an isolated world, a sandbox), each giving a value
// that travels as JSON. One text for every browser, so that every browser's page reads alike.

#include <chrono>
#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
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

// `text` as a JSON (and JavaScript) string literal.
std::string JsonText(const std::string& text);

// The document's type declaration as the browser serialises it, or "".
inline constexpr const char* kDoctypeExpression =
    "document.doctype ? new XMLSerializer().serializeToString(document.doctype) : ''";
// The number of elements of `document.all`, -1 for a document without it.
inline constexpr const char* kElementCountExpression =
    "document.all !== undefined ? document.all.length : -1";
// [has focus, visibility state] of the document.
inline constexpr const char* kFocusExpression = "[document.hasFocus(), document.visibilityState]";

// A function of the closed shadow roots found so far: the elements of the document, of its open
// shadow roots and of the closed ones given that may host a shadow root and show none a script
// can see (a closed one, or none). A shadow root is had by custom elements and a few HTML
// elements alone. The browser, asked to serialise them with their shadow roots, tells which
// hold a closed one; a closed root within another is found in the next round.
inline constexpr const char* kShadowHostsScript = R"js(function (...closedRoots) {
  const HTML = 'http://www.w3.org/1999/xhtml';
  const HOSTS = new Set(['article', 'aside', 'blockquote', 'body', 'div', 'footer', 'h1', 'h2',
    'h3', 'h4', 'h5', 'h6', 'header', 'main', 'nav', 'p', 'section', 'span']);
  const known = new Set(closedRoots.map(root => root.host));
  const hosts = [];
  const visit = root => {
    for (const el of root.querySelectorAll('*')) {
      if (el.shadowRoot) { visit(el.shadowRoot); continue; }
      if (known.has(el) || el.namespaceURI !== HTML) continue;
      if (el.localName.includes('-') || HOSTS.has(el.localName)) hosts.push(el);
    }
  };
  visit(document);
  for (const root of closedRoots) visit(root);
  return hosts;
})js";

// The outer HTML of the elements of `document.all` from `index` on, at most `elements` of them
// and a little more than `characters` UTF-16 units, kept in the world for PieceExpression; each
// text longer than `piece_characters` given as its length instead. With `live_state`, each text
// as the live state script writes it.
std::string ElementBatchExpression(std::size_t index, std::size_t elements, std::size_t characters,
                                   std::size_t piece_characters, bool live_state);
// [from, end, text]: piece `piece` of the text kept at `batch_index`, cut every
// `piece_characters` UTF-16 units, or one before where that would part the two halves of a
// character. Each piece is found from its number alone, so pieces may be asked for together.
std::string PieceExpression(std::size_t batch_index, std::size_t piece,
                            std::size_t piece_characters);
// True once the resource at `url` has come whole and not with an error status.
std::string LoadFinishedExpression(const std::string& url);
// The rules of the style sheet at `url` one a line, or null.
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
