// A generator that begins a preview page and never ends it: work that only the host's
// watchdog stops, however fast the machine.
#include "lovoglance/lovoglance_interface.h"

#include <cstring>
#include <unistd.h>

namespace {

int32_t queryInterface(void *instance, LovoGlanceUUIDBytes, void **out)
{
    *out = instance;
    return LOVOGLANCE_OK;
}

uint32_t addRef(void *)
{
    return 1;
}

uint32_t release(void *)
{
    return 1;
}

int32_t thumbnail(void *, LovoGlanceRequest *, const char *, const char *, const void *, double, double)
{
    for (;;)
        ::pause();
}

int32_t preview(void *, LovoGlanceRequest *request, const char *, const char *, const void *)
{
    void *context = request->functions->createPDFContext(request->host, 612, 792);
    if (context)
        request->functions->beginPage(request->host, context);
    for (;;)
        ::pause();
}

void cancel(void *, LovoGlanceRequest *) {}

LovoGlanceGeneratorInterface s_table = {nullptr, queryInterface, addRef, release, thumbnail, cancel, preview, cancel};
struct Instance {
    LovoGlanceGeneratorInterface *table;
} s_instance = {&s_table};

} // namespace

extern "C" __attribute__((visibility("default"))) void *lovoglance_plugin_factory(void *, LovoGlanceUUIDBytes)
{
    return &s_instance;
}
