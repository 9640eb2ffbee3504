/* The only header the thumbnailer host and the lovoglance module share: plain C,
 * UUIDs as 16 bytes, strings in UTF-8. The module exports one function,
 * lovoglance_plugin_factory; everything else is reached through the tables below. */
#ifndef LOVOGLANCE_INTERFACE_H
#define LOVOGLANCE_INTERFACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LovoGlanceUUIDBytes {
    uint8_t byte[16];
} LovoGlanceUUIDBytes;

/* The type a factory is asked for, and the only interface an instance hands out. */
#define LOVOGLANCE_GENERATOR_TYPE "5E2D9680-5022-40FA-B806-43349622E5B9"
#define LOVOGLANCE_GENERATOR_CALLBACKS "865AF5E0-6D30-4345-951B-D37105754F2D"
/* The base interface every instance is asked about first (answered "no"). */
#define LOVOGLANCE_BASE_INTERFACE "00000000-0000-0000-C000-000000000046"

#define LOVOGLANCE_OK 0
#define LOVOGLANCE_E_NOINTERFACE ((int32_t)0x80000004u)

#define LOVOGLANCE_FACTORY_SYMBOL "lovoglance_plugin_factory"

/* What the host offers a request: drawing contexts and their pages. A context is
 * the host's own handle; its painter is a QPainter * in points, y downwards,
 * (0, 0) at the top left of the page. */
typedef struct LovoGlanceHostFunctions {
    /* A PDF of pages width x height points; NULL when none can be made. */
    void *(*createPDFContext)(void *host, double width, double height);
    /* A picture of width x height points (scaled by the host); NULL when none. */
    void *(*createThumbnailContext)(void *host, double width, double height);
    void (*beginPage)(void *host, void *context);
    void (*endPage)(void *host, void *context);
    /* The painter of the context; for a PDF, of the page begun last. */
    void *(*painter)(void *host, void *context);
    /* Hands what was drawn over; a context never flushed is thrown away. */
    void (*flush)(void *host, void *context);
    void (*release)(void *host, void *context);
} LovoGlanceHostFunctions;

typedef struct LovoGlanceRequest {
    const LovoGlanceHostFunctions *functions;
    void *host;
    /* A file larger than this is not read (0: no limit of the host's). */
    uint64_t maxBytes;
} LovoGlanceRequest;

/* The generator interface: eight slots in this order. */
typedef struct LovoGlanceGeneratorInterface {
    void *reserved;
    int32_t (*queryInterface)(void *instance, LovoGlanceUUIDBytes interfaceID, void **out);
    uint32_t (*addRef)(void *instance);
    uint32_t (*release)(void *instance);
    int32_t (*generateThumbnailForURL)(void *instance, LovoGlanceRequest *request, const char *url,
                                       const char *contentType, const void *options, double maxWidth,
                                       double maxHeight);
    void (*cancelThumbnailGeneration)(void *instance, LovoGlanceRequest *request);
    int32_t (*generatePreviewForURL)(void *instance, LovoGlanceRequest *request, const char *url,
                                     const char *contentType, const void *options);
    void (*cancelPreviewGeneration)(void *instance, LovoGlanceRequest *request);
} LovoGlanceGeneratorInterface;

/* An instance begins with the pointer to its table. */
typedef void *(*LovoGlanceFactoryFunction)(void *allocator, LovoGlanceUUIDBytes typeID);

#ifdef __cplusplus
}
#endif

#endif
