#pragma once

#include "core/support/json.h"
#include "features/canvases/domain/canvas_models.h"

#include <string>

namespace vantory::bench {

// The order key the editor writes into every element it saves: "a" and one base-62 digit for
// the first 62, then "b" and two digits. Drawings users have always carry one.
inline std::string drawingOrderKey(int i) {
    static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    if (i < 62) return std::string{'a', kDigits[i]};
    i -= 62;
    return std::string{'b', kDigits[(i / 62) % 62], kDigits[i % 62]};
}

// A drawing of `elements` rectangles and texts as the editor saves them; `salt` moves them and
// which places hold a text, so that two drawings differ also where the editor shows them
// (opened, a drawing is centred: a shift alone would not show).
inline Json drawingScene(int elements, int salt) {
    Json scene = createEmptyCanvasScene(QStringLiteral("Bench"));
    Json list = Json::array();
    for (int i = 0; i < elements; ++i) {
        const bool isText = (i + salt) % 3 == 0;
        // Within its place, as wide as the editor makes it: a text drawn over its neighbour or
        // clipped by its box looks different in the editor's export than in the editor.
        const std::string text = isText ? "文" + std::to_string(i % 100) : "";
        const int width = isText ? 38 : 30;
        list.push_back({{"id", "el-" + std::to_string(i)}, {"index", drawingOrderKey(i)},
                        {"type", isText ? "text" : "rectangle"}, {"x", (i % 50) * 40 + salt},
                        {"y", (i / 50) * 40}, {"width", width}, {"height", isText ? 20 : 30}, {"angle", 0},
                        {"strokeColor", "#1e1e1e"}, {"backgroundColor", "transparent"}, {"fillStyle", "solid"},
                        {"strokeWidth", 2}, {"strokeStyle", "solid"}, {"roughness", 1}, {"opacity", 100},
                        {"groupIds", Json::array()}, {"frameId", nullptr}, {"roundness", nullptr}, {"seed", i + 1},
                        {"version", 1}, {"versionNonce", i + 7}, {"isDeleted", false}, {"boundElements", nullptr},
                        {"updated", 1}, {"link", nullptr}, {"locked", false}, {"text", text}, {"fontSize", 16},
                        {"fontFamily", 5}, {"textAlign", "left"}, {"verticalAlign", "top"},
                        {"containerId", nullptr}, {"originalText", text}, {"autoResize", true},
                        {"lineHeight", 1.25}});
    }
    scene["elements"] = list;
    return scene;
}

}  // namespace vantory::bench
