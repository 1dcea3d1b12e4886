// leafwright-tool reaches libxml2, minizip, GdkPixbuf, GIO and GObject only through the
// stand-ins below, each of which loads its library at its first call: a command maps just
// the libraries it uses (user-agent, settings and list none of these; import libxml2 with
// ICU and minizip, and GdkPixbuf when the book has a cover). The tool's other builds and the
// application link the libraries themselves.
//
// Each stand-in has the library's own declaration (a mismatch does not compile); a library
// that cannot be loaded ends the command with the loader's reason.
#include <dlfcn.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <minizip/unzip.h>

#include <cstdio>
#include <cstdlib>

namespace {

void* lazySymbol(const char* soname, const char* name) {
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  void* symbol = library ? dlsym(library, name) : nullptr;
  if (!symbol) {
    // dlerror() gives the latest failure of dlopen or dlsym and clears it, so it is read once,
    // into a variable, before anything else uses the loader. It can be null when a symbol exists
    // with a null address, hence the fallback text.
    const char* reason = dlerror();
    fprintf(stderr, "leafwright-tool: cannot load %s from %s: %s\n", name, soname, reason ? reason : "not found");
    _Exit(127);
  }
  return symbol;
}

}  // namespace

// The parentheses around the name keep GLib's macros of the same name (g_object_ref) out.
#define LW_LAZY(soname, result, name, parameters, arguments)                                      \
  extern "C" result(name) parameters {                                                           \
    static const auto real = reinterpret_cast<decltype(&(name))>(lazySymbol(soname, #name)); \
    return real arguments;                                                                       \
  }

// The name includes the version of the binary interface, which has to agree with the headers this
// is compiled against: the declarations are checked at compile time, the library itself is chosen
// by this name at run time.
#define LW_XML "libxml2.so.2"
// Expands to a function xmlReadMemory that looks up "xmlReadMemory" in libxml2.so.2 on its first
// call and then passes its five arguments on. The parameter list and the argument list each need
// their own parentheses, which keep their commas from splitting the macro's arguments, and both
// must have the same order. Some entries further down are reached through header macros:
// g_signal_connect calls g_signal_connect_data, and GObject's cast macros call
// g_type_check_instance_cast and a get_type function.
LW_LAZY(LW_XML, xmlDocPtr, xmlReadMemory,
        (const char* buffer, int size, const char* url, const char* encoding, int options),
        (buffer, size, url, encoding, options))
LW_LAZY(LW_XML, xmlNodePtr, xmlDocGetRootElement, (const xmlDoc* doc), (doc))
LW_LAZY(LW_XML, void, xmlFreeDoc, (xmlDocPtr doc), (doc))
LW_LAZY(LW_XML, int, xmlStrEqual, (const xmlChar* a, const xmlChar* b), (a, b))
LW_LAZY(LW_XML, xmlXPathObjectPtr, xmlXPathEvalExpression, (const xmlChar* text, xmlXPathContextPtr context),
        (text, context))
LW_LAZY(LW_XML, void, xmlXPathFreeContext, (xmlXPathContextPtr context), (context))
LW_LAZY(LW_XML, void, xmlXPathFreeObject, (xmlXPathObjectPtr object), (object))
LW_LAZY(LW_XML, xmlXPathContextPtr, xmlXPathNewContext, (xmlDocPtr doc), (doc))
LW_LAZY(LW_XML, int, xmlXPathRegisterNs, (xmlXPathContextPtr context, const xmlChar* prefix, const xmlChar* uri),
        (context, prefix, uri))

#define LW_ZIP "libminizip.so.1"
LW_LAZY(LW_ZIP, unzFile, unzOpen64, (const void* path), (path))
LW_LAZY(LW_ZIP, int, unzClose, (unzFile file), (file))
LW_LAZY(LW_ZIP, int, unzGoToFirstFile, (unzFile file), (file))
LW_LAZY(LW_ZIP, int, unzGoToNextFile, (unzFile file), (file))
LW_LAZY(LW_ZIP, int, unzGetCurrentFileInfo64,
        (unzFile file, unz_file_info64* info, char* name, uLong nameSize, void* extra, uLong extraSize, char* comment,
         uLong commentSize),
        (file, info, name, nameSize, extra, extraSize, comment, commentSize))
LW_LAZY(LW_ZIP, int, unzOpenCurrentFile, (unzFile file), (file))
LW_LAZY(LW_ZIP, int, unzReadCurrentFile, (unzFile file, voidp buffer, unsigned length), (file, buffer, length))
LW_LAZY(LW_ZIP, int, unzCloseCurrentFile, (unzFile file), (file))

#define LW_PIXBUF "libgdk_pixbuf-2.0.so.0"
LW_LAZY(LW_PIXBUF, GType, gdk_pixbuf_get_type, (void), ())
LW_LAZY(LW_PIXBUF, int, gdk_pixbuf_get_width, (const GdkPixbuf* pixbuf), (pixbuf))
LW_LAZY(LW_PIXBUF, int, gdk_pixbuf_get_height, (const GdkPixbuf* pixbuf), (pixbuf))
LW_LAZY(LW_PIXBUF, const guint8*, gdk_pixbuf_read_pixels, (const GdkPixbuf* pixbuf), (pixbuf))
LW_LAZY(LW_PIXBUF, GdkPixbuf*, gdk_pixbuf_scale_simple,
        (const GdkPixbuf* source, int width, int height, GdkInterpType interpolation),
        (source, width, height, interpolation))
LW_LAZY(LW_PIXBUF, GdkPixbuf*, gdk_pixbuf_new_from_resource, (const char* path, GError** error), (path, error))
LW_LAZY(LW_PIXBUF, gboolean, gdk_pixbuf_save_to_bufferv,
        (GdkPixbuf * pixbuf, gchar** buffer, gsize* size, const char* type, char** keys, char** values,
         GError** error),
        (pixbuf, buffer, size, type, keys, values, error))
LW_LAZY(LW_PIXBUF, GdkPixbufLoader*, gdk_pixbuf_loader_new, (void), ())
LW_LAZY(LW_PIXBUF, void, gdk_pixbuf_loader_set_size, (GdkPixbufLoader * loader, int width, int height),
        (loader, width, height))
LW_LAZY(LW_PIXBUF, gboolean, gdk_pixbuf_loader_write,
        (GdkPixbufLoader * loader, const guchar* data, gsize size, GError** error), (loader, data, size, error))
LW_LAZY(LW_PIXBUF, gboolean, gdk_pixbuf_loader_close, (GdkPixbufLoader * loader, GError** error), (loader, error))
LW_LAZY(LW_PIXBUF, GdkPixbuf*, gdk_pixbuf_loader_get_pixbuf, (GdkPixbufLoader * loader), (loader))
LW_LAZY(LW_PIXBUF, GdkPixbufFormat*, gdk_pixbuf_loader_get_format, (GdkPixbufLoader * loader), (loader))
LW_LAZY(LW_PIXBUF, gchar**, gdk_pixbuf_format_get_extensions, (GdkPixbufFormat * format), (format))

#define LW_GIO "libgio-2.0.so.0"
LW_LAZY(LW_GIO, GFile*, g_file_new_for_path, (const char* path), (path))
LW_LAZY(LW_GIO, GFileInputStream*, g_file_read, (GFile * file, GCancellable* cancellable, GError** error),
        (file, cancellable, error))
LW_LAZY(LW_GIO, GType, g_input_stream_get_type, (void), ())
LW_LAZY(LW_GIO, gssize, g_input_stream_read,
        (GInputStream * stream, void* buffer, gsize count, GCancellable* cancellable, GError** error),
        (stream, buffer, count, cancellable, error))
LW_LAZY(LW_GIO, GFileMonitor*, g_file_monitor_file,
        (GFile * file, GFileMonitorFlags flags, GCancellable* cancellable, GError** error),
        (file, flags, cancellable, error))
LW_LAZY(LW_GIO, gboolean, g_file_monitor_cancel, (GFileMonitor * monitor), (monitor))
LW_LAZY(LW_GIO, void, g_static_resource_init, (GStaticResource * resource), (resource))
LW_LAZY(LW_GIO, void, g_static_resource_fini, (GStaticResource * resource), (resource))
LW_LAZY(LW_GIO, GResource*, g_static_resource_get_resource, (GStaticResource * resource), (resource))
LW_LAZY(LW_GIO, GBytes*, g_resources_lookup_data, (const char* path, GResourceLookupFlags flags, GError** error),
        (path, flags, error))
LW_LAZY(LW_GIO, gboolean, g_resources_get_info,
        (const char* path, GResourceLookupFlags flags, gsize* size, guint32* resourceFlags, GError** error),
        (path, flags, size, resourceFlags, error))

#define LW_GOBJECT "libgobject-2.0.so.0"
LW_LAZY(LW_GOBJECT, gpointer, g_object_ref, (gpointer object), (object))
LW_LAZY(LW_GOBJECT, void, g_object_unref, (gpointer object), (object))
LW_LAZY(LW_GOBJECT, gulong, g_signal_connect_data,
        (gpointer instance, const gchar* signal, GCallback handler, gpointer data, GClosureNotify destroy,
         GConnectFlags flags),
        (instance, signal, handler, data, destroy, flags))
LW_LAZY(LW_GOBJECT, GTypeInstance*, g_type_check_instance_cast, (GTypeInstance * instance, GType type),
        (instance, type))
