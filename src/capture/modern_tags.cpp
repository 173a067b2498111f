#include "capture/modern_tags.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "base/text.h"
#include "links/caseless.h"
#include "links/character_references.h"
#include "links/line_reader.h"
#include "links/local_copy.h"
#include "links/srcset.h"

// The tags these rules know.
enum class TagOfTodayName {
    kImg,
    kSource,
    kVideo,
    kInput,
    kSvgImage,
    kUse,
    kLink,
    kObject,
    kEmbed,
    kMeta,
    kBase,
    kOther
};

// What the rules do to one attribute.
enum class TagAction {
    kStore,   // the value names a resource to store
    kSrcset,  // the value is a list of image candidates to store
    kInert,   // the attribute is renamed out of the browser's reach
};

namespace {

using TodayName = TagOfTodayName;

constexpr std::size_t kNone = std::string::npos;

constexpr std::array<std::pair<std::string_view, TodayName>, 11> kTagNames = {{
    {"IMG", TodayName::kImg},
    {"SOURCE", TodayName::kSource},
    {"VIDEO", TodayName::kVideo},
    {"INPUT", TodayName::kInput},
    {"IMAGE", TodayName::kSvgImage},
    {"USE", TodayName::kUse},
    {"LINK", TodayName::kLink},
    {"OBJECT", TodayName::kObject},
    {"EMBED", TodayName::kEmbed},
    {"META", TodayName::kMeta},
    {"BASE", TodayName::kBase},
}};

// Picture files an <object> or <embed> may show; other content (documents, plug-ins) is not a
// picture and is left alone.
constexpr std::array<std::string_view, 10> kPictureExtensions = {
    ".PNG", ".JPG", ".JPEG", ".GIF", ".SVG", ".WEBP", ".AVIF", ".BMP", ".ICO", ".APNG"};

using Attribute = TagAttribute;
using Action = TagAction;
using Step = TagStep;

std::string Slice(const TagText& text, std::size_t from, std::size_t to) {
    std::string slice;
    slice.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) slice += text.At(i);
    return slice;
}

class TagRewriter {
  public:
    TagRewriter(TagText& text, TodayName name, const MarkupTag& tag, const TagRules& rules)
        : text_(text), name_(name), tag_(tag), rules_(rules) {}

    // What the rules would do to the tag, without fetching anything.
    std::vector<Step> Steps() const {
        std::vector<Step> steps;
        const auto store = [&](std::string_view name) {
            const Attribute* attribute = Find(name);
            if (attribute != nullptr && MayStore() && NamesResource(*attribute)) {
                steps.push_back({Action::kStore, *attribute});
            }
        };
        const auto inert = [&](std::string_view name) {
            if (const Attribute* attribute = Find(name))
                steps.push_back({Action::kInert, *attribute});
        };
        switch (name_) {
            case TodayName::kImg:
            case TodayName::kSource:
                if (const Attribute* srcset = Find("SRCSET");
                    srcset != nullptr && MayStore() && !Trim(Value(*srcset)).empty()) {
                    steps.push_back({Action::kSrcset, *srcset});
                }
                break;
            case TodayName::kVideo:
                store("POSTER");
                break;
            case TodayName::kInput:
                if (EqualsCaseless(Trim(ValueOf("TYPE")), "IMAGE")) store("SRC");
                break;
            case TodayName::kSvgImage:
            case TodayName::kUse:
                store("HREF");
                store("XLINK:HREF");
                break;
            case TodayName::kLink:
                if (RelHas(IsIconRel)) store("HREF");
                if (RelHas(IsEarlyFetchRel)) inert("HREF");
                break;
            case TodayName::kObject:
                if (IsPicture("DATA")) store("DATA");
                break;
            case TodayName::kEmbed:
                if (IsPicture("SRC")) store("SRC");
                break;
            case TodayName::kMeta:
                if (EqualsCaseless(Trim(ValueOf("HTTP-EQUIV")), "REFRESH")) inert("HTTP-EQUIV");
                break;
            case TodayName::kBase:
                // Every reference has been resolved against it already; left in force, it would
                // send the local copies' names to its site.
                inert("HREF");
                break;
            case TodayName::kOther:
                break;
        }
        return steps;
    }

    // The edits that carry out `steps`, as found by Steps().
    std::vector<TagEdit> Edits(const std::vector<Step>& steps) const {
        std::vector<TagEdit> edits;
        for (const Step& step : steps) {
            const Attribute& attribute = step.attribute;
            switch (step.action) {
                case Action::kStore:
                    if (std::optional<std::string> local = LocalValue(Value(attribute))) {
                        edits.push_back({attribute.value_start,
                                         attribute.value_end - attribute.value_start,
                                         Quoted(attribute, *local)});
                    }
                    break;
                case Action::kSrcset:
                    if (std::optional<TagEdit> edit = SrcsetEdit(attribute)) {
                        edits.push_back(std::move(*edit));
                    }
                    break;
                case Action::kInert:
                    edits.push_back({attribute.name_start, 0, std::string(kInertAttributePrefix)});
                    break;
            }
        }
        std::sort(edits.begin(), edits.end(),
                  [](const TagEdit& a, const TagEdit& b) { return a.at > b.at; });
        return edits;
    }

  private:
    bool MayStore() const {
        return rules_.resources.store != nullptr && !rules_.resources.no_download;
    }

    // The first attribute named `name` (in upper case), as browsers take it; null when none.
    const Attribute* Find(std::string_view name) const { return tag_.Find(name); }

    std::string Value(const Attribute& attribute) const {
        return Slice(text_, attribute.value_start, attribute.value_end);
    }
    std::string ValueOf(std::string_view name) const {
        const Attribute* attribute = Find(name);
        return attribute == nullptr ? std::string() : DecodeCharacterReferences(Value(*attribute));
    }

    static bool IsIconRel(std::string_view token) {
        return EqualsCaseless(token, "ICON") || StartsWithCaseless(token, "APPLE-TOUCH-ICON") ||
               EqualsCaseless(token, "MASK-ICON");
    }
    static bool IsEarlyFetchRel(std::string_view token) {
        for (const std::string_view rel :
             {"PRELOAD", "PREFETCH", "PRECONNECT", "DNS-PREFETCH", "MODULEPRELOAD", "PRERENDER"}) {
            if (EqualsCaseless(token, rel)) return true;
        }
        return false;
    }
    bool RelHas(bool (*wanted)(std::string_view)) const {
        const std::string rel = ValueOf("REL");
        std::size_t at = 0;
        while (at < rel.size()) {
            while (at < rel.size() && IsHtmlSpace(rel[at])) ++at;
            std::size_t end = at;
            while (end < rel.size() && !IsHtmlSpace(rel[end])) ++end;
            if (end > at && wanted(std::string_view(rel).substr(at, end - at))) return true;
            at = end;
        }
        return false;
    }

    bool IsPicture(std::string_view url_attribute) const {
        if (StartsWithCaseless(Trim(ValueOf("TYPE")), "IMAGE/")) return true;
        const std::string value = ValueOf(url_attribute);
        const std::string_view path = std::string_view(value).substr(0, value.find_first_of("?#"));
        return std::any_of(
            kPictureExtensions.begin(), kPictureExtensions.end(),
            [&](std::string_view extension) { return EndsWithCaseless(Trim(path), extension); });
    }

    // True when `value` already names a copy in the resource folder: an earlier pass stored it.
    bool IsLocal(std::string_view value) const {
        const std::string& folder = rules_.resources.resource_folder;
        return !folder.empty() && value.starts_with(folder) && value.size() > folder.size() &&
               value[folder.size()] == '/';
    }

    // True for a value that names something to fetch: not kept as written, not stored already.
    bool NamesResource(const Attribute& attribute) const {
        const std::string value = Value(attribute);
        if (Trim(value).empty() || IsLocal(value)) return false;
        return !ReadMarkupUrl(std::string_view(value).substr(0, value.find('#')),
                              rules_.resources.document_url, rules_.site_root,
                              rules_.resources.scheme_relative)
                    .kept;
    }

    // The markup of a local copy of what the markup `value` names, its fragment kept (an SVG
    // <use> points into the file); nothing when it is kept as written or cannot be stored.
    std::optional<std::string> LocalValue(std::string_view value) const {
        if (IsLocal(value)) return std::nullopt;
        const std::size_t hash = value.find('#');
        const std::string_view fragment = hash == kNone ? std::string_view() : value.substr(hash);
        const MarkupUrl url = ReadMarkupUrl(value.substr(0, hash), rules_.resources.document_url,
                                            rules_.site_root, rules_.resources.scheme_relative);
        if (url.kept) return std::nullopt;
        std::optional<std::string> local = LocalCopyOf(url, rules_.resources);
        if (local) local->append(fragment);
        return local;
    }

    // An unquoted value that now holds a blank is quoted, so that it stays one value.
    static std::string Quoted(const Attribute& attribute, std::string value) {
        if (attribute.quoted || value.find_first_of(" \t\n\f\r>") == std::string::npos) {
            return value;
        }
        return "\"" + value + "\"";
    }

    // The candidates of a srcset stored one by one: each that is stored points at its copy, each
    // that cannot be is dropped, so that no candidate leads back to the network. Without any
    // candidate left the attribute goes, and the element shows its src.
    std::optional<TagEdit> SrcsetEdit(const Attribute& attribute) const {
        const std::string decoded = DecodeCharacterReferences(Value(attribute));
        std::vector<std::pair<std::string, std::string>> kept;
        bool changed = false;
        for (const SrcsetCandidate& candidate : ParseSrcset(decoded)) {
            std::string url = AttributeText(candidate.url, /*keep_references=*/false);
            const std::string descriptors =
                AttributeText(candidate.descriptors, /*keep_references=*/false);
            if (IsLocal(url) || StartsWithCaseless(candidate.url, "DATA:")) {
                kept.emplace_back(std::move(url), descriptors);
                continue;
            }
            changed = true;
            const std::optional<std::string> local = LocalValue(url);
            // A name with a blank, or ending in a comma, would be read as more than one URL.
            if (local && local->find_first_of(" \t\n\f\r") == std::string::npos &&
                !local->ends_with(',')) {
                kept.emplace_back(*local, descriptors);
            }
        }
        if (!changed) return std::nullopt;
        if (kept.empty()) {
            std::size_t start = attribute.name_start;
            if (start > 0 && IsHtmlSpace(text_.At(start - 1))) --start;
            return TagEdit{start, attribute.end - start, std::string()};
        }
        return TagEdit{attribute.value_start, attribute.value_end - attribute.value_start,
                       Quoted(attribute, FormatSrcset(kept))};
    }

    TagText& text_;
    TodayName name_;
    const MarkupTag& tag_;
    const TagRules& rules_;
};

}  // namespace

bool IsTagOfTodayName(std::string_view upper_name) {
    return std::any_of(kTagNames.begin(), kTagNames.end(),
                       [&](const auto& entry) { return entry.first == upper_name; });
}

TagReading::TagReading(TagText& text, std::size_t open, const TagRules& rules)
    : text_(text), rules_(rules), name_(TagOfTodayName::kOther) {
    std::optional<TagName> name = ReadTagName(text, open, kLongestTagOfTodayName);
    if (!name) return;
    const auto known = std::find_if(kTagNames.begin(), kTagNames.end(),
                                    [&](const auto& entry) { return entry.first == name->upper; });
    if (known == kTagNames.end()) return;
    std::optional<MarkupTag> tag = ReadTagAttributes(text, std::move(*name));
    if (!tag) return;
    name_ = known->second;
    tag_ = std::move(*tag);
    steps_ = TagRewriter(text_, name_, tag_, rules_).Steps();
}

std::vector<TagEdit> TagReading::Edits() const {
    return TagRewriter(text_, name_, tag_, rules_).Edits(steps_);
}
