/*
 * Decides, at most once per process, whether HTML views are made by the web engine, and offers
 * calls that install the engine or clear both hooks regardless of that choice.
 */
#include "lm3dwebviews.h"

#include "engineview.h"
#include "htmlview.h"
#include "lm3dwebtexture.h"
#include "xsharedatamap.h"

namespace lm3d
{
void ChooseHtmlViews()
{
    // The static's initializer runs on the first call, so later calls change nothing.
    static const bool chosen = []
    {
        if (web::HtmlViewMakerInstalled() || xsharedatamap::instance()->get(web::kEngineWantedKey) == 0)
            return false;
        web::Engine* engine = web::LoadEngine();
        web::UseEngineForHtmlViews(engine);
        return engine != nullptr;
    }();
    (void)chosen;
}
} // namespace lm3d

bool LM3D_UseWebEngine()
{
    web::Engine* engine = web::LoadEngine();
    web::UseEngineForHtmlViews(engine);
    return engine != nullptr;
}

void LM3D_UseNullHtmlViews()
{
    web::SetHtmlViewMaker({});
    web::SetHtmlPump({});
}
