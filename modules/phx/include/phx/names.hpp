/*
 * Keeps the item names as inline constants, so each string is one object across the whole program
 * and code that creates an item can spell it exactly as code that looks it up.
 */
#pragma once

// Item names shared by several parts of the physics module.

#include <string>

namespace phx::names {

inline const std::string phx_folder = "phx";
// Carries its own dot, so it is appended directly: gjk + lib_suffix gives "GJK.lib".
inline const std::string lib_suffix = ".lib";

// Detector names; the item name appends ".lib".
inline const std::string aabb_tree = "AABB_Tree";
inline const std::string sweep_and_prune = "Sweep_And_Prune";
inline const std::string brute = "Brute";
inline const std::string gjk = "GJK";
inline const std::string vclip = "VClip";

// Unlike the detector names, these already include their suffix where they have one; append
// nothing.
inline const std::string colliders_cache = "colliders.cache";
inline const std::string colliders_dirty_cache = "colliders_dirty.cache";
inline const std::string collision_matrix = "collision_matrix";
inline const std::string root_body_link = "root_body.link";

inline const std::string joints = "joints";
inline const std::string joints_cache = "joints.cache";
inline const std::string distance_joint = "distance.joint";
inline const std::string slider_joint = "slider.joint";
inline const std::string fixed_joint = "fixed.joint";
inline const std::string hinge_joint = "hinge.joint";
inline const std::string ballsocket_joint = "ballsocket.joint";

// Only the first part of the path "center_of_mass_frame/frame", not the frame itself.
inline const std::string center_of_mass_frame = "center_of_mass_frame";
inline const std::string group_frame = "group_frame";

} // namespace phx::names
