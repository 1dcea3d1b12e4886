#include "ingest/PackageXml.h"

#include "platform/Log.h"

#include <glib.h>
#include <libxml/xpathInternals.h>

#include <cstring>
#include <filesystem>

namespace PackageXml {

namespace {

// Package documents come from anywhere: never touch the network, never load a DTD or an
// external entity, and keep what a slightly broken document still says.
constexpr int kXmlOptions = XML_PARSE_NONET | XML_PARSE_RECOVER | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Appends the text below node (entity references followed) until out holds limit bytes;
// false once the limit cut the text.
bool appendText(xmlNodePtr node, std::string& out, size_t limit) {
  for (xmlNodePtr child = node->children; child; child = child->next) {
    switch (child->type) {
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE: {
        if (!child->content) break;
        size_t length = strlen(reinterpret_cast<const char*>(child->content));
        if (out.size() + length > limit) {
          out.append(reinterpret_cast<const char*>(child->content), limit - out.size());
          return false;
        }
        out.append(reinterpret_cast<const char*>(child->content), length);
        break;
      }
      case XML_ENTITY_REF_NODE:
        // Without substitution the reference's child is the entity declaration itself.
        if (child->children && child->children->type == XML_ENTITY_DECL && !appendText(child->children, out, limit))
          return false;
        break;
      case XML_ELEMENT_NODE:
        if (!appendText(child, out, limit)) return false;
        break;
      default:
        break;
    }
  }
  return true;
}

}  // namespace

XmlDoc parseXmlFile(const std::string& path) {
  gchar* bytes = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &bytes, &length, nullptr)) return XmlDoc(nullptr, xmlFreeDoc);
  xmlDocPtr doc = xmlReadMemory(bytes, static_cast<int>(length), nullptr, nullptr, kXmlOptions);
  g_free(bytes);
  return XmlDoc(doc, xmlFreeDoc);
}

// The string value of an element or attribute: all text below it, at most kMaxTextLength
// bytes and never split inside a character.
std::string nodeText(xmlNodePtr node) {
  std::string text;
  if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
    text = node->content ? reinterpret_cast<const char*>(node->content) : "";
    if (text.size() <= kMaxTextLength) return text;
    text.resize(kMaxTextLength);
  } else if (appendText(node, text, kMaxTextLength)) {
    return text;
  }
  // libxml2 hands over valid UTF-8, so only the cut can have split a character.
  const char* end = nullptr;
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), &end)) text.resize(static_cast<size_t>(end - text.data()));
  logLine("text of <%s> cut at %zu bytes", node->name ? reinterpret_cast<const char*>(node->name) : "", text.size());
  return text;
}

// The first attribute of node with this local name, whatever its namespace; nothing for no
// node (a recovered document may have no root element).
std::optional<std::string> attribute(xmlNodePtr node, const char* localName) {
  if (!node) return std::nullopt;
  for (xmlAttrPtr attr = node->properties; attr; attr = attr->next) {
    if (xmlStrEqual(attr->name, BAD_CAST localName)) return nodeText(reinterpret_cast<xmlNodePtr>(attr));
  }
  return std::nullopt;
}

std::string qualifiedName(xmlNodePtr node) {
  std::string name = reinterpret_cast<const char*>(node->name);
  if (node->ns && node->ns->prefix) return std::string(reinterpret_cast<const char*>(node->ns->prefix)) + ":" + name;
  return name;
}

std::vector<xmlNodePtr> evaluate(xmlDocPtr doc, const char* expression, const char* prefix, const char* uri) {
  std::vector<xmlNodePtr> nodes;
  xmlXPathContextPtr context = xmlXPathNewContext(doc);
  if (!context) return nodes;
  if (prefix) xmlXPathRegisterNs(context, BAD_CAST prefix, BAD_CAST uri);
  xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST expression, context);
  if (result && result->nodesetval) {
    for (int i = 0; i < result->nodesetval->nodeNr; ++i) nodes.push_back(result->nodesetval->nodeTab[i]);
  }
  xmlXPathFreeObject(result);
  xmlXPathFreeContext(context);
  return nodes;
}

// The package document's two-form query: with the OPF prefix, else without prefixes.
std::vector<xmlNodePtr> queryOpf(xmlDocPtr doc, const char* prefixed, const char* plain) {
  std::vector<xmlNodePtr> nodes = evaluate(doc, prefixed, "opf", kOpfNamespace);
  return nodes.empty() ? evaluate(doc, plain, nullptr, nullptr) : nodes;
}

std::string folderOf(const std::string& path) { return path.substr(0, path.find_last_of('/') + 1); }

// Paths named by the package (its document, cover, chapters and NCX) must stay inside the
// book folder once "." and ".." are resolved: a book could otherwise show any file the
// user can read as one of its pages. The unpacked folder holds no symbolic links (they are
// never extracted), so the names alone decide.
bool isInsideBook(const std::string& bookFolder, const std::string& path) {
  std::string root = std::filesystem::path(bookFolder).lexically_normal().string();
  if (root.empty() || root.back() != '/') root += '/';
  std::string resolved = std::filesystem::path(path).lexically_normal().string();
  return resolved.size() > root.size() && resolved.compare(0, root.size(), root) == 0;
}

std::string lowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string trimmed(const std::string& text) {
  const char* space = " \t\r\n\f";
  std::string::size_type start = text.find_first_not_of(space);
  if (start == std::string::npos) return "";
  return text.substr(start, text.find_last_not_of(space) - start + 1);
}

std::string collapsedSpace(const std::string& text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

}  // namespace PackageXml
