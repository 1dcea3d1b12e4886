// The reading of a package's XML documents (container, package document, NCX, navigation
// document) that every part of the import shares: parsing that never reaches the network,
// bounded texts, the two-form queries and the check that a path stays inside the book.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace PackageXml {

inline const char* const kOpfNamespace = "http://www.idpf.org/2007/opf";
inline const char* const kNcxNamespace = "http://www.daisy.org/z3986/2005/ncx/";
inline const char* const kXhtmlNamespace = "http://www.w3.org/1999/xhtml";
inline const char* const kOpsNamespace = "http://www.idpf.org/2007/ops";

// Text taken from a package is cut at this length. Nothing a reader shows needs more, and
// one internal entity referenced thousands of times would otherwise expand a small package
// into a title of hundreds of millions of characters.
constexpr size_t kMaxTextLength = 64 * 1024;

using XmlDoc = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

// The document, or null when the file cannot be read or holds no XML at all.
XmlDoc parseXmlFile(const std::string& path);
// The string value of an element or attribute: all text below it, at most kMaxTextLength
// bytes and never split inside a character.
std::string nodeText(xmlNodePtr node);
// The first attribute of node with this local name, whatever its namespace; nothing for no node.
std::optional<std::string> attribute(xmlNodePtr node, const char* localName);
std::string qualifiedName(xmlNodePtr node);
std::vector<xmlNodePtr> evaluate(xmlDocPtr doc, const char* expression, const char* prefix, const char* uri);
// The package document's two-form query: with the OPF prefix, else without prefixes.
std::vector<xmlNodePtr> queryOpf(xmlDocPtr doc, const char* prefixed, const char* plain);
std::string folderOf(const std::string& path);
// Paths named by the package (its document, cover, chapters and NCX) must stay inside the
// book folder once "." and ".." are resolved: a book could otherwise show any file the
// user can read as one of its pages. The unpacked folder holds no symbolic links (they are
// never extracted), so the names alone decide.
bool isInsideBook(const std::string& bookFolder, const std::string& path);
std::string lowerAscii(std::string text);
std::string trimmed(const std::string& text);
// Runs of white space as one space, none at either end.
std::string collapsedSpace(const std::string& text);

}  // namespace PackageXml
