/*
 * Walks a page's tokens and the text of its stylesheets, handing each link to a LinkAction and
 * putting what the action returns in the link's place. WalkPage drives the walk: it handles each
 * piece the PageRewriter yields according to its kind, gathers the text of a STYLE element until
 * its end and maps it as one stylesheet, and sends srcset values, style attributes and LINK
 * elements through the helpers here.
 */
#include "mirror/PageLinks.h"

#include "html/CssScanner.h"
#include "html/SrcsetList.h"

namespace tx {

// Text tokens pass as they stand. Every other token is a reference, rebuilt from what precedes its
// value, the action's result and what follows it. Stylesheet references are always everyLevel.
std::string MapStylesheet(std::string_view css, const LinkAction& action) {
    CssScanner scanner(css);
    std::string out;
    out.reserve(css.size());
    for (CssToken t = scanner.Next(); t.kind != CssTokenKind::End; t = scanner.Next()) {
        if (t.kind == CssTokenKind::Text) out += t.text;
        else out += std::string(t.BeforeValue()) + action(t.Value(), true, LinkSyntax::Embedded) + std::string(t.AfterValue());
    }
    return out;
}

// The value lies between the token's first two double quotes. The mapped text is compared with the
// decoded value, so an unchanged value returns the token exactly as written. Example: "a&amp;b"
// decodes to a&b, and a map that returns a&b leaves the token untouched.
std::string MapAttributeText(const std::string& token, const std::function<std::string(const std::string&)>& map) {
    size_t q1 = token.find('"');
    size_t q2 = token.find('"', q1 + 1);
    std::string value = DecodeCharacterReferences(token.substr(q1 + 1, q2 - q1 - 1));
    std::string mapped = map(value);
    if (mapped == value) return token;
    return token.substr(0, q1 + 1) + EncodeAttribute(mapped) + token.substr(q2);
}

// Copies the text from done up to each candidate's URL (descriptors, commas, blanks), and at the
// end the text after the last URL, so only the URLs change.
std::string MapSrcset(const std::string& value, const LinkAction& action) {
    std::string out;
    size_t done = 0;
    for (const SrcsetCandidate& c : SrcsetCandidates(value)) {
        out += value.substr(done, c.urlBegin - done);
        out += action(std::string_view(value).substr(c.urlBegin, c.urlLength), true, LinkSyntax::Embedded);
        done = c.urlBegin + c.urlLength;
    }
    return out + value.substr(done);
}

// Searches a lower-cased copy but cuts from element, which has the same offsets, so the result
// keeps the element's own letter case. Only the first href with a double-quoted value is mapped;
// an unclosed quote leaves the element as it is.
std::string MapLinkElement(const std::string& element, const LinkAction& action) {
    std::string lower = element;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    for (size_t at = lower.find("href"); at != std::string::npos; at = lower.find("href", at + 4)) {
        // An "href" not preceded by a blank is passed over, so a longer name such as data-href or
        // text inside a value does not count.
        if (at > 0 && lower[at - 1] != ' ' && lower[at - 1] != '\t' && lower[at - 1] != '\n') continue;
        size_t i = at + 4;
        while (i < lower.size() && (lower[i] == ' ' || lower[i] == '\t' || lower[i] == '\n')) ++i;
        if (i >= lower.size() || lower[i] != '=') continue;
        ++i;
        while (i < lower.size() && (lower[i] == ' ' || lower[i] == '\t' || lower[i] == '\n')) ++i;
        if (i >= lower.size() || lower[i] != '"') continue;
        size_t close = lower.find('"', i + 1);
        if (close == std::string::npos) break;
        // "stylesheet" or "icon" anywhere in the element makes the link everyLevel.
        bool everyLevel = lower.find("stylesheet") != std::string::npos || lower.find("icon") != std::string::npos;
        std::string value = element.substr(i + 1, close - i - 1);
        return element.substr(0, i + 1) + action(value, everyLevel, LinkSyntax::Attribute) + element.substr(close);
    }
    return element;
}

// While inStyle is set, pieces are held in style rather than written, since a stylesheet is mapped
// only as a whole.
void WalkPage(PageRewriter& page, const LinkAction& action, const std::function<void(std::string_view)>& write) {
    HtmlTokenKind kind = HtmlTokenKind::End;
    std::string_view text;  // the page's text, joined where it holds no link
    std::string style;
    bool inStyle = false;
    while (page.NextPiece(kind, text)) {
        if (inStyle && kind != HtmlTokenKind::StyleEnd) {
            style += text;
            continue;
        }
        switch (kind) {
            // A BASE element writes nothing and is dropped from the output.
            case HtmlTokenKind::Base: break;
            case HtmlTokenKind::Src:
            // Src links are everyLevel; Href links are fetched only above the last level. The link
            // is the text between the token's first two double quotes.
            case HtmlTokenKind::Href: {
                size_t q1 = text.find('"');
                size_t q2 = text.find('"', q1 + 1);
                std::string link(text.substr(0, q1 + 1));
                link += action(text.substr(q1 + 1, q2 - q1 - 1), kind == HtmlTokenKind::Src, LinkSyntax::Attribute);
                link += text.substr(q2);
                write(link);
                break;
            }
            case HtmlTokenKind::Srcset:
                write(MapAttributeText(std::string(text), [&](const std::string& v) { return MapSrcset(v, action); }));
                break;
            case HtmlTokenKind::Style:
                write(MapAttributeText(std::string(text),
                                       [&](const std::string& v) { return MapStylesheet(v, action); }));
                break;
            case HtmlTokenKind::LinkElement: write(MapLinkElement(std::string(text), action)); break;
            case HtmlTokenKind::StyleStart:
                write(text);
                inStyle = true;
                style.clear();
                break;
            case HtmlTokenKind::StyleEnd:
                // The gathered stylesheet goes out mapped, before the end tag itself.
                if (inStyle) write(MapStylesheet(style, action));
                inStyle = false;
                write(text);
                break;
            default: write(text); break;
        }
    }
    // A page that ends inside STYLE still has its gathered text mapped and written, so nothing
    // read is lost.
    if (inStyle) write(MapStylesheet(style, action));
}

}  // namespace tx
