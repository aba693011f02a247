// xml_namespaces.h: namespace prefixes in scope while a part is read, so that
// attributes are matched by namespace URI and local name whatever prefix a producer
// chose ("r:id", "rel:id", ...).
//
// Usage, beside the pull reader:
//   case Start: case Empty: xml_namespaces_enter(ns, r.tag); ...use...; if (Empty) xml_namespaces_leave(ns);
//   case End:   xml_namespaces_leave(ns);
//
// Index:
//   XmlNamespaces, xml_namespaces_enter, xml_namespaces_leave, xml_namespace_uri
//   xml_attr_in_namespace
//   OOXML_RELATIONSHIPS_NS, OOXML_STRICT_RELATIONSHIPS_NS, xml_relationship_id
//   SPREADSHEETML_NS, SPREADSHEETML_STRICT_NS, xml_element_is_spreadsheetml
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/package/xml_reader.h"

struct XmlNamespaces {
    std::vector<std::pair<std::string, std::string>> bindings;  // prefix ("" the default) -> URI, innermost last
    std::vector<size_t> marks;                                  // bindings.size() when each open element began
};

// Takes the xmlns declarations of a start or empty tag into scope.
void xml_namespaces_enter(XmlNamespaces& ns, const XmlStartTag& tag);
// Drops the declarations of the innermost element; nothing when none is open.
void xml_namespaces_leave(XmlNamespaces& ns);
// The URI bound to a prefix ("xml" is always bound); none when unbound.
std::optional<std::string_view> xml_namespace_uri(const XmlNamespaces& ns, std::string_view prefix);

// The unescaped value of the attribute in namespace `uri` with local name `local`
// (a prefixed attribute: unprefixed ones are in no namespace).
std::optional<std::string> xml_attr_in_namespace(const XmlStartTag& tag, const XmlNamespaces& ns, std::string_view uri,
                                                 std::string_view local);

inline constexpr std::string_view OOXML_RELATIONSHIPS_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view OOXML_STRICT_RELATIONSHIPS_NS = "http://purl.oclc.org/ooxml/officeDocument/relationships";

// The relationship id of an element (id in either relationships namespace, any
// prefix); failing that, an attribute spelt "r:id" is taken as written.
std::optional<std::string> xml_relationship_id(const XmlStartTag& tag, const XmlNamespaces& ns);

inline constexpr std::string_view SPREADSHEETML_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view SPREADSHEETML_STRICT_NS = "http://purl.oclc.org/ooxml/spreadsheetml/main";

// Whether an element name (prefix included) is in the spreadsheet namespace of either
// flavour, or in none that is declared (hand-made parts); extension elements that
// share a local name are not.
bool xml_element_is_spreadsheetml(const XmlNamespaces& ns, std::string_view name);
