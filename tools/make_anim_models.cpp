// Writes the anim module's test model "robot" below data/models: as glTF JSON with its buffer
// beside it ("robot.gltf", "robot.bin") and as one GLB ("robot.glb"). Its animation holds only
// channels that the importer plays, so loading it prints nothing.
//
// With a second directory it also writes the fuzz seeds there: "robot.glb" and
// "robot_embedded.gltf" (the JSON form with its buffer inside, as a file-less reader sees it),
// with the two channels that the importer skips, so that the fuzzer starts on those paths too.
//
// Usage: make_anim_models [output directory [seed directory]]   (default: data/models)

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "anim_model_builder.hpp"

namespace {

void write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path directory = argc > 1 ? argv[1] : "data/models";
    std::filesystem::create_directories(directory);
    tinygltf::Model robot = tools::make_robot(false);

    const std::vector<std::uint8_t> glb = tools::glb_bytes(robot);
    write(directory / "robot.glb", glb);
    if (argc > 2) {
        const std::filesystem::path seeds = argv[2];
        std::filesystem::create_directories(seeds);
        const tinygltf::Model seed = tools::make_robot(true);
        write(seeds / "robot.glb", tools::glb_bytes(seed));
        write(seeds / "robot_embedded.gltf", tools::serialised(seed, false));
    }

    robot.buffers[0].uri = "robot.bin";
    tinygltf::TinyGLTF writer;
    if (!writer.WriteGltfSceneToFile(&robot, (directory / "robot.gltf").string(), false, false, true, false)) {
        std::fprintf(stderr, "make_anim_models: could not write %s\n", (directory / "robot.gltf").c_str());
        return 1;
    }
    std::printf("wrote robot.gltf, robot.bin and robot.glb (%zu bytes) in %s\n", glb.size(), directory.c_str());
    return 0;
}
