/*
 * Draws a parsed model into a square picture. ModelPainter turns each skin's palette into colours
 * once, poses the models, and fits only the vertices that triangles use into the canvas with a
 * margin. It then sends every mesh's triangles through rasterise into a Canvas that keeps a depth
 * per pixel. Painting makes two passes over all models: opaque and skinless meshes first, additive
 * meshes second, so that additive light lands on finished surfaces. The painter holds a reference
 * to the file and pointers into its skins, so it lives only for the single call in
 * draw_model_picture.
 */
#include "preview/model_picture.hpp"

#include "platform/errors.hpp"
#include "preview/pose.hpp"
#include "preview/raster.hpp"
#include "preview/view.hpp"

#include <algorithm>
#include <cmath>

namespace brushcast {

namespace {

// A corner's light is AMBIENT + DIRECT × max(0, normal·light), from 0.35 for a normal turned away
// up to 1.05 for one facing the light, so a palette value of 200 becomes between 70 and 210, with
// anything past 255 clamped by the canvas.
constexpr float AMBIENT = 0.35F;
constexpr float DIRECT = 0.7F;
// At the default 512 pixels, the margin passed to fit_points is 512 / 32 = 16 pixels.
constexpr int MARGIN_PARTS = 32;               // the margin: this part of the picture's side
constexpr Rgb NO_SKIN{160.0F, 160.0F, 160.0F}; // a mesh whose skins live in another file
constexpr int MASK_INDEX = 255;                // the see-through palette entry of masked skins

// A skin ready for drawing: its palette as colours, and for chrome the average colour.
struct SkinColours {
    const MdlSkin* skin = nullptr;
    std::array<Rgb, 256> palette{};
    Rgb average;
};

SkinColours skin_colours(const MdlSkin& skin) {
    SkinColours out;
    out.skin = &skin;
    // The palette holds 256 RGB triples, 768 bytes in all, with entry i at bytes 3i to 3i+2.
    for (std::size_t i = 0; i < 256; ++i) {
        out.palette[i] = {static_cast<float>(skin.palette[i * 3]),
                          static_cast<float>(skin.palette[i * 3 + 1]),
                          static_cast<float>(skin.palette[i * 3 + 2])};
    }
    // Chrome is drawn in one flat colour, the mean over every pixel of the skin: half red
    // (255,0,0) and half blue (0,0,255) gives (127.5, 0, 127.5). Other skins leave average at zero
    // and never read it.
    if ((skin.flags & MDL_CHROME) != 0) {
        double sums[3] = {0.0, 0.0, 0.0};
        for (const std::uint8_t index : skin.pixels) {
            sums[0] += out.palette[index].r;
            sums[1] += out.palette[index].g;
            sums[2] += out.palette[index].b;
        }
        const auto count = static_cast<double>(skin.pixels.size());
        out.average = {static_cast<float>(sums[0] / count), static_cast<float>(sums[1] / count),
                       static_cast<float>(sums[2] / count)};
    }
    return out;
}

// A corner on the screen with what is interpolated across the triangle.
struct ScreenCorner {
    ScreenPoint point;
    float depth = 0.0F;
    float light = 0.0F;
    float s = 0.0F;
    float t = 0.0F;
};

Rgb scaled(const Rgb& colour, float light) {
    return {colour.r * light, colour.g * light, colour.b * light};
}

class ModelPainter {
public:
    ModelPainter(const MdlFile& file, int size) : file_(file), canvas_(size, size) {
        // skins_ keeps the file's skin order, so a mesh's texture number indexes it directly.
        skins_.reserve(file.skins.size());
        for (const MdlSkin& skin : file.skins) {
            skins_.push_back(skin_colours(skin));
        }
    }

    Picture paint() {
        const std::vector<PosedModel> posed = pose_models(file_);
        // Only vertices that some triangle uses decide the fit, and the canvas width serves both
        // sides because the canvas is square.
        const ScreenFit fit = fit_points(view_, used_vertices(posed), canvas_.width(),
                                         canvas_.width() / MARGIN_PARTS);
        // Additive skins last: they add to whatever is behind them.
        for (const bool additive : {false, true}) {
            // Each pass walks all models, so an additive mesh of the first model is still drawn
            // after the opaque meshes of the last.
            for (std::size_t m = 0; m < posed.size(); ++m) {
                paint_model(file_.models[m], posed[m], fit, additive);
            }
        }
        return {canvas_.width(), canvas_.height(), canvas_.straight_rgba()};
    }

private:
    [[nodiscard]] std::vector<Vector3D> used_vertices(const std::vector<PosedModel>& posed) const {
        std::vector<Vector3D> points;
        for (std::size_t m = 0; m < posed.size(); ++m) {
            for (const MdlMesh& mesh : file_.models[m].meshes) {
                for (const auto& triangle : mesh.triangles) {
                    for (const MdlCorner& corner : triangle) {
                        points.push_back(
                            posed[m].vertices[static_cast<std::size_t>(corner.vertex)]);
                    }
                }
            }
        }
        // No models, no meshes or no triangles all end here as ParseError, before any fitting.
        if (points.empty()) {
            throw ParseError("it has no triangle to draw");
        }
        return points;
    }

    void paint_model(const MdlModel& model, const PosedModel& posed, const ScreenFit& fit,
                     bool additive) {
        std::vector<ScreenPoint> points;
        std::vector<float> depths;
        points.reserve(posed.vertices.size());
        depths.reserve(posed.vertices.size());
        // Screen points and depths are computed once per posed vertex and shared by every triangle
        // that uses it; depth grows with distance along the view direction.
        for (const Vector3D& vertex : posed.vertices) {
            points.push_back(fit.place(view_, vertex));
            depths.push_back(static_cast<float>(view_.forward.dot(vertex)));
        }
        std::vector<float> lights;
        lights.reserve(posed.normals.size());
        for (const Vector3D& normal : posed.normals) {
            lights.push_back(AMBIENT +
                             DIRECT * static_cast<float>(std::max(0.0, normal.dot(view_.light))));
        }
        for (const MdlMesh& mesh : model.meshes) {
            const SkinColours* skin =
                mesh.texture < 0 ? nullptr : &skins_[static_cast<std::size_t>(mesh.texture)];
            const bool adds = skin != nullptr && (skin->skin->flags & MDL_ADDITIVE) != 0;
            // Each mesh is drawn in exactly one of the two passes.
            if (adds != additive) {
                continue;
            }
            for (const auto& triangle : mesh.triangles) {
                std::array<ScreenCorner, 3> corners;
                for (std::size_t i = 0; i < 3; ++i) {
                    const MdlCorner& c = triangle[i];
                    const auto v = static_cast<std::size_t>(c.vertex);
                    // Light is looked up by the corner's own normal index and texture position by
                    // its own s and t, so corners sharing a vertex can differ in both.
                    corners[i] = {points[v], depths[v], lights[static_cast<std::size_t>(c.normal)],
                                  static_cast<float>(c.s), static_cast<float>(c.t)};
                }
                paint_triangle(corners, skin);
            }
        }
    }

    void paint_triangle(const std::array<ScreenCorner, 3>& c, const SkinColours* skin) {
        const std::array<ScreenPoint, 3> points{c[0].point, c[1].point, c[2].point};
        const bool chrome = skin != nullptr && (skin->skin->flags & MDL_CHROME) != 0;
        const bool masked = skin != nullptr && (skin->skin->flags & MDL_MASKED) != 0;
        const bool additive = skin != nullptr && (skin->skin->flags & MDL_ADDITIVE) != 0;
        // rasterise skips triangles whose screen area is not positive, which is what culls back
        // faces.
        rasterise(points, canvas_.width(), canvas_.height(),
                  [&](int x, int y, float w0, float w1, float w2) {
                      const float depth = w0 * c[0].depth + w1 * c[1].depth + w2 * c[2].depth;
                      // Additive pixels are depth-tested too but never write depth, so nearer
                      // opaque surfaces hide them while they hide nothing themselves.
                      if (!canvas_.in_front(x, y, depth)) {
                          return;
                      }
                      const float light = w0 * c[0].light + w1 * c[1].light + w2 * c[2].light;
                      Rgb colour = NO_SKIN;
                      if (chrome) {
                          colour = skin->average;
                      } else if (skin != nullptr) {
                          const int index =
                              texel(*skin->skin, w0 * c[0].s + w1 * c[1].s + w2 * c[2].s,
                                    w0 * c[0].t + w1 * c[1].t + w2 * c[2].t);
                          // A masked texel changes neither colour nor depth, so what lies behind
                          // it still shows and can still be drawn.
                          if (masked && index == MASK_INDEX) {
                              return;
                          }
                          colour = skin->palette[static_cast<std::size_t>(index)];
                      }
                      if (additive) {
                          canvas_.add(x, y, scaled(colour, light));
                      } else {
                          canvas_.put_opaque(x, y, depth, scaled(colour, light));
                      }
                  });
    }

    // The palette index at skin position (s, t) in pixels, the skin repeated beyond its edges.
    [[nodiscard]] static int texel(const MdlSkin& skin, float s, float t) {
        // Rows come from t and columns from s: on a 64 × 64 skin, s = 130.2 and t = -0.5 read row
        // 63, column 2.
        return skin.pixels[static_cast<std::size_t>(wrapped(t, skin.height)) *
                               static_cast<std::size_t>(skin.width) +
                           static_cast<std::size_t>(wrapped(s, skin.width))];
    }

    // The pixel of a skin `size` wide at `position`, the skin repeated; the division only
    // for positions beyond the first tile.
    [[nodiscard]] static int wrapped(float position, int size) {
        // Floor rather than truncation puts -0.5 in pixel -1; C++ % keeps the sign, so -1 % 64 =
        // -1, and adding 64 gives 63, while 130 gives 2.
        int pixel = static_cast<int>(std::floor(position));
        if (pixel < 0 || pixel >= size) {
            pixel %= size;
            pixel += pixel < 0 ? size : 0;
        }
        return pixel;
    }

    const MdlFile& file_;
    View view_ = preview_view();
    Canvas canvas_;
    std::vector<SkinColours> skins_;
};

} // namespace

Picture draw_model_picture(const MdlFile& file, int size) {
    return ModelPainter(file, size).paint();
}

} // namespace brushcast
