// xml_namespaces.cpp: namespace scope and attribute lookup by namespace URI.
#include "files/package/xml_namespaces.h"

#include "files/package/ooxml_helpers.h"

// Keeps the namespace prefixes in scope during reading and matches names by URI through them.
// Entering an element records how many bindings exist and then adds its declarations; leaving cuts
// the list back to that count, so the calls must pair up, for empty tags too. An element must be
// entered before its own name or attributes are looked up, or its declarations are missed.
void xml_namespaces_enter(XmlNamespaces& ns, const XmlStartTag& tag) {
    ns.marks.push_back(ns.bindings.size());
    XmlAttrCursor c{tag.attrs};
    while (auto a = next_xml_attribute(c)) {
        if (a->key == "xmlns") {
            // A value that cannot be unescaped binds an empty URI, which still hides an outer
            // binding of the same prefix.
            ns.bindings.emplace_back("", xml_unescape(a->value).value_or(std::string()));
        } else if (a->key.size() > 6 && a->key.substr(0, 6) == "xmlns:") {
            ns.bindings.emplace_back(std::string(a->key.substr(6)), xml_unescape(a->value).value_or(std::string()));
        }
    }
}

void xml_namespaces_leave(XmlNamespaces& ns) {
    if (ns.marks.empty()) return;
    ns.bindings.resize(ns.marks.back());
    ns.marks.pop_back();
}

std::optional<std::string_view> xml_namespace_uri(const XmlNamespaces& ns, std::string_view prefix) {
    if (prefix == "xml") return std::string_view("http://www.w3.org/XML/1998/namespace");
    // Searched from the newest, so inner declarations win. The view points into bindings and must
    // not be kept past the next enter or leave.
    for (size_t i = ns.bindings.size(); i-- > 0;)
        if (ns.bindings[i].first == prefix) return std::string_view(ns.bindings[i].second);
    return std::nullopt;
}

std::optional<std::string> xml_attr_in_namespace(const XmlStartTag& tag, const XmlNamespaces& ns, std::string_view uri,
                                                 std::string_view local) {
    XmlAttrCursor c{tag.attrs};
    while (auto a = next_xml_attribute(c)) {
        size_t colon = a->key.find(':');
        if (colon == std::string_view::npos || a->key.substr(colon + 1) != local) continue;
        std::string_view prefix = a->key.substr(0, colon);
        // Skips declarations: "xmlns:id" would otherwise pass as local name "id".
        if (prefix == "xmlns") continue;
        if (xml_namespace_uri(ns, prefix) == uri) return xml_unescape(a->value);
    }
    return std::nullopt;
}

std::optional<std::string> xml_relationship_id(const XmlStartTag& tag, const XmlNamespaces& ns) {
    if (std::optional<std::string> id = xml_attr_in_namespace(tag, ns, OOXML_RELATIONSHIPS_NS, "id")) return id;
    if (std::optional<std::string> id = xml_attr_in_namespace(tag, ns, OOXML_STRICT_RELATIONSHIPS_NS, "id")) return id;
    // Reached, for example, when the prefix r was never declared.
    return xml_qualified_attr_value(tag, "r:id");
}

bool xml_element_is_spreadsheetml(const XmlNamespaces& ns, std::string_view name) {
    size_t colon = name.find(':');
    std::optional<std::string_view> uri = xml_namespace_uri(ns, colon == std::string_view::npos ? std::string_view() : name.substr(0, colon));
    if (!uri) return true;  // undeclared: nothing says it belongs elsewhere
    // An empty URI comes from xmlns="", which takes the element out of any namespace.
    return uri->empty() || *uri == SPREADSHEETML_NS || *uri == SPREADSHEETML_STRICT_NS;
}
