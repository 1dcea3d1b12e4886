/*
 * Turns the fixture's fields into the entries of an EPUB archive and writes them as a ZIP file.
 * Tests fill the fields directly or through chapter(), then call write(), bytes() or
 * writeWithBrokenLastEntry(), which all go through entries(). Texts are pasted into the XML
 * unescaped, so callers can supply markup but must escape special characters themselves.
 */
#include "EpubFixture.h"

#include <cstdlib>
#include <unistd.h>

EpubFixture& EpubFixture::chapter(const std::string& id, const std::string& href, const std::string& body) {
  manifest.push_back({id, href});
  spine.push_back(id);
  // Hrefs are relative to the package document: "OEBPS/content.opf" gives "OEBPS/". Without a
  // slash, npos + 1 wraps to 0 and the folder is empty. Set opfPath before adding chapters, as the
  // folder is fixed here.
  std::string folder = opfPath.substr(0, opfPath.find_last_of('/') + 1);
  files.push_back({folder + href, "<?xml version=\"1.0\" encoding=\"utf-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\">"
                                  "<head><title>" + id + "</title></head><body>" + body + "</body></html>"});
  return *this;
}

ZipEntries EpubFixture::entries() const {
  ZipEntries entries;
  // The EPUB container format requires mimetype to be the first entry.
  entries.push_back({"mimetype", "application/epub+zip"});
  entries.push_back({"META-INF/container.xml",
                     "<?xml version=\"1.0\"?><container version=\"1.0\" "
                     "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
                     "<rootfile full-path=\"" + opfPath + "\" media-type=\"application/oebps-package+xml\"/>"
                     "</rootfiles></container>"});
  std::string items;
  for (const EpubItem& item : manifest)
    items += "<item id=\"" + item.id + "\" href=\"" + item.href + "\" media-type=\"" + item.mediaType + "\"" +
             (item.properties.empty() ? "" : " properties=\"" + item.properties + "\"") + "/>";
  // The id must stay "ncx", because the spine's toc attribute refers to it.
  if (!ncx.empty()) items += "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>";
  std::string itemrefs;
  for (const std::string& idref : spine) itemrefs += "<itemref idref=\"" + idref + "\"/>";
  std::string packageNs = opfNamespace ? " xmlns=\"http://www.idpf.org/2007/opf\"" : "";
  entries.push_back({opfPath, "<?xml version=\"1.0\" encoding=\"utf-8\"?><package version=\"" + version + "\"" + packageNs +
                                  "><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" + metadata +
                                  "</metadata><manifest>" + items + "</manifest><spine toc=\"ncx\"" +
                                  (spineAttributes.empty() ? "" : " " + spineAttributes) + ">" + itemrefs +
                                  "</spine></package>"});
  std::string folder = opfPath.substr(0, opfPath.find_last_of('/') + 1);
  if (!ncx.empty()) entries.push_back({folder + "toc.ncx", ncx});
  // The caller's files go last, so when there are some, the last of them is the entry
  // writeWithBrokenLastEntry damages.
  entries.insert(entries.end(), files.begin(), files.end());
  return entries;
}

bool EpubFixture::write(const std::string& path) const { return writeZip(path, entries()); }

std::string EpubFixture::bytes() const {
  char pattern[] = "/tmp/leafwright-epub-XXXXXX";
  int fd = mkstemp(pattern);
  if (fd < 0) return std::string();
  // mkstemp is used for its unique name only; write() opens the file again by path.
  close(fd);
  std::string result = write(pattern) ? readFile(pattern) : std::string();
  unlink(pattern);
  return result;
}

bool EpubFixture::writeWithBrokenLastEntry(const std::string& path) const {
  if (!write(path)) return false;
  std::string bytes = readFile(path);
  // This signature marks local file headers, while the central directory uses others, so the last
  // match belongs to the last entry.
  std::string::size_type last = bytes.rfind(std::string("PK\x03\x04", 4));
  if (last == std::string::npos) return false;
  // Only the third signature byte changes, so sizes and offsets in the archive still hold.
  bytes[last + 2] = 'X';
  return writeFile(path, bytes);
}

std::string ncxDocument(const std::string& navPoints) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" "
         "version=\"2005-1\"><head/><docTitle><text>T</text></docTitle><navMap>" + navPoints + "</navMap></ncx>";
}

// The src also forms the point's id, so two points with the same src share an id.
std::string navPoint(const std::string& title, const std::string& src, const std::string& nested) {
  return "<navPoint id=\"n" + src + "\"><navLabel><text>" + title + "</text></navLabel><content src=\"" + src +
         "\"/>" + nested + "</navPoint>";
}
