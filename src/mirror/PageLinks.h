#pragma once
// The links of a page or stylesheet, as the crawl meets them and writes
// them back: each link's text goes through an action, whose result takes
// the link's place in the text. The same walk serves the scan that finds
// the links and the rewrite that translates them, so both see the same
// links in the same order.
#include <functional>
#include <string>
#include <string_view>

#include "html/PageRewriter.h"
#include "mirror/LinkPlan.h"

namespace tx {

// What becomes of one link met in a page or stylesheet: link is its text as
// it stands, everyLevel whether it is fetched at every level (images,
// stylesheets and what they need) rather than only above the last one. The
// result takes the link's place in the text.
using LinkAction = std::function<std::string(std::string_view link, bool everyLevel, LinkSyntax syntax)>;

// The stylesheet text with each reference (url(), @import) passed through action.
std::string MapStylesheet(std::string_view css, const LinkAction& action);

// A double-quoted attribute value whose text holds links of its own (a
// srcset, a style): decoded, mapped by map, and encoded again only when
// something changed, so an untouched value keeps its spelling.
std::string MapAttributeText(const std::string& token, const std::function<std::string(const std::string&)>& map);

// A srcset value with each candidate's URL passed through action.
std::string MapSrcset(const std::string& value, const LinkAction& action);

// The HREF of a whole LINK element passed through action: a stylesheet or
// an icon is fetched at every level, any other link only above the last.
std::string MapLinkElement(const std::string& element, const LinkAction& action);

// Walks a page's tokens: every link goes through action, and write gets the
// page's text with what action returned in each link's place (a BASE element
// is left out: links then name files of the mirror or whole URLs).
void WalkPage(PageRewriter& page, const LinkAction& action, const std::function<void(std::string_view)>& write);

}  // namespace tx
