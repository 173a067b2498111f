#include "platform/automation/document_scripts.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/automation/browser_failures.h"
#include "platform/automation/page_scripts.h"

std::string DoctypeExpression() { return ScriptCall(kDoctypeScript, nlohmann::json::array()); }

std::string ElementBatchExpression(std::size_t index, std::size_t elements, std::size_t characters,
                                   std::size_t piece_characters, bool live_state) {
    return ScriptCall(kElementBatchScript, nlohmann::json::array({index, elements, characters,
                                                                  piece_characters, live_state}));
}

std::string PieceExpression(std::size_t batch_index, std::size_t piece,
                            std::size_t piece_characters) {
    return ScriptCall(kTextPieceScript,
                      nlohmann::json::array({batch_index, piece, piece_characters}));
}

std::string LoadFinishedExpression(const std::string& url) {
    return ScriptCall(kLoadFinishedScript, nlohmann::json::array({url}));
}

std::string StyleSheetTextExpression(const std::string& url) {
    return ScriptCall(kStyleSheetTextScript, nlohmann::json::array({url}));
}

void ElementTexts::Restart(std::size_t element_count) {
    batch_.clear();
    element_count_ = element_count;
}

Result<std::string> ElementTexts::OuterHtml(std::size_t index, std::size_t piece_characters,
                                            bool live_state) {
    if (index < batch_start_ || index >= batch_start_ + batch_.size() ||
        !batch_[index - batch_start_]) {
        // The texts are kept in the isolated world; one longer than a piece comes in pieces
        // afterwards, so that no answer is too large to come within the call's deadline.
        const std::string expression = ElementBatchExpression(
            index, kBatchElements, kBatchCharacters, piece_characters, live_state);
        // The browser serialises the first element, the whole page, in one go: its time grows
        // with the page, and so does the deadline.
        const auto serialising = std::chrono::duration_cast<std::chrono::milliseconds>(
            kSerialiseTimePerElement * (index == 0 ? element_count_ : 0));
        Result<nlohmann::json> read = evaluate_(expression, call_timeout_ + serialising);
        if (!read.ok()) return read.status();
        nlohmann::json texts = std::move(read).value();
        if (!texts.is_array())
            return Status(kBrowserProtocolError,
                          "The browser gave an unexpected answer to document.all.");
        batch_.clear();
        batch_start_ = index;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            nlohmann::json& html = texts[i];
            if (html.is_string()) {
                batch_.push_back(CrLfLineBreaks(html.get_ref<const std::string&>()));
            } else if (html.is_number_unsigned()) {
                Result<std::string> whole =
                    ReadInPieces(i, html.get<std::size_t>(), piece_characters);
                if (!whole.ok()) {
                    batch_.clear();
                    return whole.status();
                }
                batch_.push_back(std::move(whole).value());
            } else {
                batch_.emplace_back(std::string());
            }
        }
        if (batch_.empty()) {
            return Status(kBrowserProtocolError,
                          "The page has no element " + std::to_string(index) + " (any more).");
        }
    }
    // Given away, not kept: a page's text is held once while it is saved. An element asked for
    // again is read anew.
    std::string text = *std::move(batch_[index - batch_start_]);
    batch_[index - batch_start_].reset();
    return text;
}

Result<std::string> ElementTexts::ReadInPieces(std::size_t batch_index, std::size_t length,
                                               std::size_t piece_characters) {
    const Status unexpected(kBrowserProtocolError,
                            "The browser gave an unexpected answer to a piece of the page text.");
    std::string text;
    // Room for the line breaks made CR LF, and for a doctype put in front, without moving it.
    text.reserve(length + length / 16 + 256);
    const std::size_t pieces = (length + piece_characters - 1) / piece_characters;
    // Where the next piece must begin: the pieces are cut in the page, and they must join.
    std::size_t from = 0;
    const auto append = [&](const Result<nlohmann::json>& piece) -> Status {
        if (!piece.ok()) return piece.status();
        const nlohmann::json& answer = piece.value();
        if (!answer.is_array() || answer.size() != 3 || !answer[0].is_number_unsigned() ||
            !answer[1].is_number_unsigned() || !answer[2].is_string() ||
            answer[0].get<std::size_t>() != from || answer[1].get<std::size_t>() <= from) {
            return unexpected;
        }
        from = answer[1].get<std::size_t>();
        AppendCrLfLineBreaks(answer[2].get_ref<const std::string&>(), text);
        return Status::Ok();
    };
    // Small pieces, several on their way at once, come sooner than a few large ones: the
    // browser's time for an answer grows faster than its size.
    const std::size_t in_flight = evaluate_many_ ? kPiecesInFlight : 1;
    for (std::size_t first = 0; first < pieces; first += in_flight) {
        std::vector<std::string> expressions;
        for (std::size_t piece = first; piece < std::min(pieces, first + in_flight); ++piece) {
            expressions.push_back(PieceExpression(batch_index, piece, piece_characters));
        }
        if (expressions.size() == 1) {
            if (const Status added = append(evaluate_(expressions.front(), call_timeout_));
                !added.ok()) {
                return added;
            }
            continue;
        }
        std::vector<Result<nlohmann::json>> answers = evaluate_many_(expressions);
        if (answers.size() != expressions.size()) return unexpected;
        for (Result<nlohmann::json>& answer : answers) {
            if (const Status added = append(answer); !added.ok()) return added;
        }
    }
    if (from != length) return unexpected;
    return text;
}

std::string CrLfLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    AppendCrLfLineBreaks(text, out);
    return out;
}

void AppendCrLfLineBreaks(std::string_view text, std::string& out) {
    // In stretches between line breaks: a page of megabytes has few of them.
    std::size_t from = 0;
    for (std::size_t at = text.find_first_of("\r\n"); at != std::string_view::npos;
         at = text.find_first_of("\r\n", from)) {
        out.append(text, from, at - from);
        out += text[at] == '\r' ? "&#13;" : "\r\n";
        from = at + 1;
    }
    out.append(text, from, std::string_view::npos);
}

std::optional<std::string> DecodeBase64(const std::string& text) {
    static const std::array<int, 256> kValues = [] {
        std::array<int, 256> values{};
        values.fill(-1);
        const std::string alphabet =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (std::size_t i = 0; i < alphabet.size(); ++i) {
            values[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
        }
        return values;
    }();
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int bit_count = 0;
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == '=') --end;
    if (text.size() - end > 2) return std::nullopt;
    for (std::size_t i = 0; i < end; ++i) {
        const int value = kValues[static_cast<unsigned char>(text[i])];
        if (value < 0) return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        bit_count += 6;
        if (bit_count >= 8) {
            bit_count -= 8;
            bytes.push_back(static_cast<char>((bits >> bit_count) & 0xFF));
        }
    }
    // Six bits left over cannot end a valid encoding.
    if (bit_count >= 6) return std::nullopt;
    return bytes;
}
