/*
 * Tests the navmesh input items: the two config nodes, the mesh links and the collecting of
 * geometry. The config tests call setters by name through reflection and then read the settings
 * struct back. The geometry tests build a small tree under a root folder, link meshes with area
 * names and check the flat vertex, index and area arrays that come out.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "com/folder.hpp"
#include "com/reflection/function.hpp"
#include "nav/inputs/geometry.hpp"
#include "nav/inputs/mesh_data.hpp"
#include "nav/inputs/navmesh_config.hpp"

namespace {

namespace R = com::Reflection;

// Wraps the value in a shared ValueFLOAT and looks the function up by name in the item's table, so
// a test goes the same way as a caller that knows only the name.
void call_float(com::ContextItem& item, const char* name, float value)
{
    R::Arguments args{std::make_shared<R::ValueFLOAT>(value)};
    R::invoke(item.functions(), name, args);
}

TEST(NavmeshConfigNode, ReflectedSettersStoreTheirOwnField)
{
    nav::NavmeshConfigNode node("config");
    const nav::NavmeshSettings defaults;
    // Comparing the bytes of the whole struct also shows a setter that changes a field other than
    // its own, which a check of one field would miss.
    EXPECT_EQ(std::memcmp(&node.settings(), &defaults, sizeof defaults), 0);
    call_float(node, "set_agent_radius", 1.25f);
    nav::NavmeshSettings expected;
    expected.agent_radius = 1.25f;
    EXPECT_EQ(std::memcmp(&node.settings(), &expected, sizeof expected), 0);
    call_float(node, "set_walkable_slope_angle", -7.0f); // stored unchanged, even when unusable
    expected.walkable_slope_angle = -7.0f;
    EXPECT_EQ(std::memcmp(&node.settings(), &expected, sizeof expected), 0);

    // Pairs a setter name with a pointer to the field it must change, so one loop covers all
    // eight.
    struct Setter {
        const char* name;
        float nav::NavmeshSettings::*field;
    } setters[] = {
        {"set_cell_size", &nav::NavmeshSettings::cell_size},
        {"set_cell_height", &nav::NavmeshSettings::cell_height},
        {"set_agent_height", &nav::NavmeshSettings::agent_height},
        {"set_agent_climb", &nav::NavmeshSettings::agent_climb},
        {"set_min_region_area", &nav::NavmeshSettings::min_region_area},
        {"set_merge_region_area", &nav::NavmeshSettings::merge_region_area},
        {"set_max_edge_len", &nav::NavmeshSettings::max_edge_len},
        {"set_max_simplification_error", &nav::NavmeshSettings::max_simplification_error},
    };
    for (const Setter& s : setters) {
        call_float(node, s.name, 3.5f);
        EXPECT_EQ(node.settings().*s.field, 3.5f) << s.name;
    }
    // The function table is keyed by name; a count of 0 means this setting can't be reached
    // through reflection.
    EXPECT_EQ(node.functions().count("set_max_verts_per_poly"), 0u);
}

TEST(VolumeConfigNode, DefaultsAndSetters)
{
    nav::VolumeConfigNode node("config");
    EXPECT_EQ(node.settings().cell_size, 0.5f);
    EXPECT_EQ(node.settings().cell_height, 0.5f);
    EXPECT_EQ(node.settings().agent_radius, 0.4f);
    call_float(node, "set_cell_height", 0.25f);
    call_float(node, "set_agent_radius", 1.0f);
    call_float(node, "set_cell_size", 2.0f);
    EXPECT_EQ(node.settings().cell_size, 2.0f);
    EXPECT_EQ(node.settings().cell_height, 0.25f);
    EXPECT_EQ(node.settings().agent_radius, 1.0f);
}

class Geometry : public ::testing::Test {
protected:
    // Empties the tree while the folder is still whole; the unique_ptr member frees the folder
    // itself only after this body has run.
    ~Geometry() override { root->clear(); }
    std::unique_ptr<com::Folder> root = std::make_unique<com::Folder>("root");
    // Adds a mesh of one triangle's three vertices under root. The tests use the returned pointer
    // but don't delete it.
    nav::MeshDataFile* mesh(const char* name, std::vector<std::int32_t> indices = {0, 1, 2})
    {
        auto* m = root->push_back<nav::MeshDataFile>(std::string(name));
        m->set_data({0, 0, 0, 1, 0, 0, 0, 1, 0}, std::move(indices));
        return m;
    }
};

TEST_F(Geometry, MeshIsLinkedOnceWithItsFirstArea)
{
    auto* geometry = root->push_back<nav::NavmeshGeometry>(std::string("geometry"));
    nav::MeshDataFile* a = mesh("a");
    // The second call with the same mesh adds no link and leaves the area at "water", and the null
    // mesh is skipped, so the size stays 1.
    geometry->add_geometry(a, "water");
    geometry->add_geometry(a, "road");
    geometry->add_geometry(nullptr, "road");
    ASSERT_EQ(geometry->size(), 1u);
    auto* ref = geometry->find<nav::AreaMeshRef>("a");
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->mesh(), a);
    EXPECT_EQ(ref->area(), "water");
    // A link made by hand starts with the area "walkable" and no mesh.
    nav::AreaMeshRef loose("loose");
    EXPECT_EQ(loose.area(), "walkable");
    EXPECT_EQ(loose.mesh(), nullptr);
}

TEST_F(Geometry, CollectingConcatenatesMeshesAndAreas)
{
    auto* geometry = root->push_back<nav::NavmeshGeometry>(std::string("geometry"));
    geometry->add_geometry(mesh("a"), "water");
    geometry->add_geometry(mesh("b"), "unknown");
    geometry->add_geometry(mesh("c", {0, 1, 2, 0}), "walkable"); // 4 indices: one area id
    geometry->push_back<com::File>(std::string("not a link"));
    geometry->push_back<nav::AreaMeshRef>(std::string("empty link"));

    std::vector<float> v{9, 9, 9}; // appended to, not cleared
    std::vector<std::int32_t> idx;
    std::vector<std::uint8_t> areas;
    geometry->collect_geometry(v, idx, areas, {{"water", 5}, {"road", 7}});
    // The 3 floats already there plus 3 meshes of 9 make 30. They also count as vertex 0, so the
    // meshes start at vertices 1, 4 and 7, and the last one's 0, 1, 2, 0 becomes 7, 8, 9, 7.
    EXPECT_EQ(v.size(), 30u);
    EXPECT_EQ(idx, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 7}));
    // There is one id per whole triangle. "water" comes from the map; "unknown" and "walkable"
    // aren't in it and both get 63.
    EXPECT_EQ(areas, (std::vector<std::uint8_t>{5, 63, 63}));

    std::vector<float> v2;
    std::vector<std::int32_t> idx2;
    // Without an area list and with empty arrays the same meshes start at vertices 0, 3 and 6.
    geometry->collect_geometry(v2, idx2);
    EXPECT_EQ(v2.size(), 27u);
    EXPECT_EQ(idx2, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 6}));
}

} // namespace
