/*
 * Turns a compile script and the sources it names into a StudioModel, then into file bytes.
 * build_studio_model parses the script, fills the header, requires one sequence, and welds each
 * body in script order while texture modes are applied where they stood between bodies. It then
 * loads one skin per texture in table order, derives the rest bone from the first body's bone
 * space, and builds the hitbox and the sequence frame, whose step sizes replace the bone's scale.
 * Parts are finished last, from the skinned meshes. Count limits are checked while welding, so an
 * oversized model throws before any skin is loaded.
 */
#include "studio/model_build.hpp"

#include "studio/layout.hpp"
#include "studio/limits.hpp"
#include "studio/qc_reader.hpp"
#include "studio/skin_reader.hpp"
#include "studio/smd_reader.hpp"
#include "studio/stages/animation.hpp"
#include "studio/stages/skins.hpp"
#include "studio/stages/strips.hpp"
#include "studio/stages/weld.hpp"

#include <bit>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brushcast {

namespace {

// The model file's name as the compiler makes it from "$modelname": the extension of the last
// path component (after the last '/') replaced by ".mdl".
std::string mdl_name_of(std::string name) {
    const std::size_t slash = name.rfind('/');
    const std::size_t dot = name.rfind('.');
    // Only a dot inside the last component counts, and not one at position 0: "models/gun.v2"
    // gives "models/gun.mdl", "dir.v2/gun" gives "dir.v2/gun.mdl", ".gun" gives ".gun.mdl".
    if (dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash)) {
        name.resize(dot);
    }
    return name + ".mdl";
}

void check_count(const std::string& where, std::size_t count, std::string_view measure,
                 std::size_t limit, StudioRemedy remedy) {
    // A count equal to the limit passes; the message reads like "the model has N textures, over
    // the limit of L".
    if (count > limit) {
        throw StudioLimitError(where + " has " + std::to_string(count) + " " +
                                   std::string(measure) + ", over the limit of " +
                                   std::to_string(limit),
                               remedy);
    }
}

// The script's sources as the compiler names them from "$cd" and "$cdtexture".
class ScriptSources {
public:
    // Holds references only, so the script and the source set must outlive this object.
    ScriptSources(const QcScript& script, SourceSet& set) : script_(script), set_(set) {}

    // The .smd name is the model name plus ".smd", placed under the "$cd" folder by source_name.
    [[nodiscard]] const SmdFile& smd(const std::string& model) { return set_.smd(smd_name(model)); }
    [[nodiscard]] std::string describe_smd(const std::string& model) const {
        return set_.describe(smd_name(model));
    }
    [[nodiscard]] const SkinImage& skin(const std::string& texture) {
        return set_.skin(source_name(script_.cdtexture, texture));
    }

private:
    [[nodiscard]] std::string smd_name(const std::string& model) const {
        return source_name(script_.cd, model + ".smd");
    }

    const QcScript& script_;
    SourceSet& set_;
};

// textures is one table shared by every part; first_bone is the bone space of body 0 only.
struct WeldedModel {
    std::vector<WeldedPart> parts;
    StudioTextureTable textures;
    BoneSpace first_bone;
};

// Called with bodies_before = i ahead of body i and once more with the body count after the last
// body, so each mode runs exactly once, at its place in the script; find_or_add there fixes the
// texture's number relative to textures the bodies add.
void apply_texture_modes(const QcScript& script, std::size_t bodies_before,
                         StudioTextureTable& textures) {
    for (const QcTextureMode& mode : script.texture_modes) {
        if (mode.bodies_before == bodies_before) {
            check_name("texture", mode.texture, STUDIO_NAME_FIELD);
            textures.add_flag(textures.find_or_add(mode.texture), mode.flag);
        }
    }
}

void check_part(const WeldedPart& part) {
    const std::string where = "body part " + part.name + " (" + part.model + ".smd)";
    const StudioRemedy remedy = StudioRemedy::FitOrSplit;
    check_count(where, part.vertices.size(), "vertices", STUDIO_MAX_VERTICES, remedy);
    check_count(where, part.normals.size(), "normals", STUDIO_MAX_NORMALS, remedy);
    check_count(where, part.meshes.size(), "meshes", STUDIO_MAX_MESHES, remedy);
}

WeldedModel weld_bodies(const QcScript& script, ScriptSources& files) {
    // Checked before any .smd is loaded, so an oversized script fails without touching its
    // sources.
    check_count("the model", script.bodies.size(), "body parts", STUDIO_MAX_BODY_PARTS,
                StudioRemedy::Split);
    WeldedModel model;
    for (std::size_t i = 0; i < script.bodies.size(); ++i) {
        const QcBody& body = script.bodies[i];
        apply_texture_modes(script, i, model.textures);
        check_name("body part", body.name, 32);
        check_name("model", body.smd, STUDIO_NAME_FIELD);
        const SmdFile& smd = files.smd(body.smd);
        const BoneSpace bone = bone_space(smd, body.scale, files.describe_smd(body.smd));
        if (i == 0) {
            model.first_bone = bone;
        }
        model.parts.push_back(weld_part(body, smd, bone, model.textures));
        check_part(model.parts.back());
    }
    // The texture count is checked only here, since modes after the last body can still add
    // entries.
    apply_texture_modes(script, script.bodies.size(), model.textures);
    check_count("the model", model.textures.size(), "textures", STUDIO_MAX_TEXTURES,
                StudioRemedy::Split);
    return model;
}

// images[i] is the skin of texture i, the order make_skins is given.
std::vector<SkinImage> load_skins(const StudioTextureTable& textures, ScriptSources& files) {
    std::vector<SkinImage> images;
    for (std::size_t i = 0; i < textures.size(); ++i) {
        images.push_back(files.skin(textures.name(static_cast<int>(i))));
    }
    return images;
}

StripCorner strip_corner(const MeshCorner& corner, const std::vector<std::int32_t>& normal_order) {
    // Vertex and s/t are narrowed to 16 bits; the normal goes through normal_order to its place in
    // the regrouped array; u and v pass as their raw float bits.
    return {static_cast<std::int16_t>(corner.vertex),
            static_cast<std::int16_t>(normal_order[static_cast<std::size_t>(corner.normal)]),
            static_cast<std::int16_t>(corner.s),
            static_cast<std::int16_t>(corner.t),
            std::bit_cast<std::uint32_t>(corner.u),
            std::bit_cast<std::uint32_t>(corner.v)};
}

// The part as stored from its welded values and its meshes with final texture coordinates:
// normals grouped by mesh, each mesh's triangles as command lists.
StudioBodyPart finish_part(const WeldedPart& welded, const std::vector<WeldedMesh>& meshes) {
    StudioBodyPart part{welded.name, welded.model, welded.vertices, {}, {}};
    // Maps a welded normal's index to its index in part.normals; filled by the first loop and read
    // by the second, so the loops cannot swap.
    std::vector<std::int32_t> normal_order(welded.normals.size());
    for (const WeldedMesh& mesh : welded.meshes) {
        StudioMesh out;
        out.skinref = mesh.texture;
        out.numtris = static_cast<int>(mesh.triangles.size());
        // Normals are grouped by the texture of the mesh. Example: normal textures [1, 0, 1] with
        // meshes of texture 0 then 1 give the new order 1, 0, 2, with numnorms 1 and 2.
        for (std::size_t n = 0; n < welded.normals.size(); ++n) {
            if (welded.normal_textures[n] == mesh.texture) {
                normal_order[n] = static_cast<std::int32_t>(part.normals.size());
                part.normals.push_back(welded.normals[n]);
                ++out.numnorms;
            }
        }
        part.meshes.push_back(std::move(out));
    }
    // meshes[m] supplies the final texture coordinates for part.meshes[m], so both are indexed
    // alike.
    for (std::size_t m = 0; m < meshes.size(); ++m) {
        std::vector<StripTriangle> triangles;
        triangles.reserve(meshes[m].triangles.size());
        for (const MeshTriangle& triangle : meshes[m].triangles) {
            triangles.push_back({strip_corner(triangle[0], normal_order),
                                 strip_corner(triangle[1], normal_order),
                                 strip_corner(triangle[2], normal_order)});
        }
        part.meshes[m].commands = build_command_list(triangles);
    }
    return part;
}

const QcSequence& only_sequence(const QcScript& script, const std::string& source) {
    // parse_qc already refuses a script without "$sequence", so this throws for two or more.
    if (script.sequences.size() != 1) {
        throw ParseError(source + ": " + std::to_string(script.sequences.size()) +
                         " $sequence lines; the built-in model writer takes one");
    }
    return script.sequences.front();
}

void set_header(StudioModel& model, const QcScript& script) {
    model.name = mdl_name_of(script.modelname);
    check_name("$modelname", model.name, STUDIO_MAX_MODEL_NAME + 1);
    const Float3& eye = script.eyeposition;
    // The compiler turns the eye to face down x; without the line the fields stay zero.
    if (script.eyeposition_given) {
        // Example: "$eyeposition 1 2 3" is stored as (-2, 1, 3).
        model.eyeposition = {-eye[1], eye[0], eye[2]};
    }
    model.min = script.bbox_min;
    model.max = script.bbox_max;
    model.bbmin = script.cbox_min;
    model.bbmax = script.cbox_max;
    model.flags = script.flags;
}

StudioModelSummary summarise(const StudioModel& model, std::size_t bytes) {
    StudioModelSummary summary;
    summary.body_parts = model.body_parts.size();
    summary.textures = model.textures.size();
    summary.bytes = bytes;
    for (const StudioBodyPart& part : model.body_parts) {
        summary.vertices += part.vertices.size();
        summary.normals += part.normals.size();
        for (const StudioMesh& mesh : part.meshes) {
            summary.triangles += static_cast<std::size_t>(mesh.numtris);
        }
    }
    return summary;
}

} // namespace

StudioModel build_studio_model(std::string_view qc, std::string_view qc_source, SourceSet& sources,
                               TileRule tiles) {
    const std::string source(qc_source);
    const QcScript script = parse_qc(qc, source);
    StudioModel model;
    // Runs before the sequence check, so a bad "$modelname" is reported first.
    set_header(model, script);
    const QcSequence& sequence = only_sequence(script, source);
    ScriptSources files(script, sources);
    const WeldedModel welded = weld_bodies(script, files);
    SkinnedModel skinned = make_skins(welded.parts, welded.textures,
                                      load_skins(welded.textures, files), script.gamma, tiles);
    model.textures = std::move(skinned.skins);
    // make_sequence reads this rest bone, and only afterwards is its scale replaced by the frame's
    // step sizes.
    model.bone = rest_bone(welded.first_bone);
    model.hitbox = make_hitbox(welded.parts);
    SequenceFrame frame = make_sequence(sequence, files.smd(sequence.smd), model.bone, welded.parts,
                                        files.describe_smd(sequence.smd));
    model.bone.scale = frame.bone_scale;
    model.sequence = std::move(frame.sequence);
    for (std::size_t i = 0; i < welded.parts.size(); ++i) {
        // skinned.meshes is indexed by body part, alongside welded.parts.
        model.body_parts.push_back(finish_part(welded.parts[i], skinned.meshes[i]));
    }
    return model;
}

StudioModelFile studio_model_file(std::string_view qc, std::string_view qc_source,
                                  SourceSet& sources, TileRule tiles) {
    // The summary counts what was built; only the byte size comes from the layout.
    const StudioModel model = build_studio_model(qc, qc_source, sources, tiles);
    std::vector<std::uint8_t> bytes = lay_out_studio_model(model);
    const StudioModelSummary summary = summarise(model, bytes.size());
    return {model.name, std::move(bytes), summary};
}

} // namespace brushcast
