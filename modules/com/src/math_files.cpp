/*
 * Makes the file kinds that wrap math values buildable by type name and changeable through
 * reflection. The registration function at the end stores one constructor record per kind;
 * construct_item later matches the arguments against that record's types and calls its factory,
 * which reads the name from slot 0 and the contents from the slots after it. Settable kinds also
 * offer a "set" function on each instance.
 */
#include <memory>

#include <fmt/format.h>

#include "com/math_file.hpp"
#include "com/reflection/constructor.hpp"
#include "com/reflection/function.hpp"

namespace com {

using namespace Reflection;

template <typename T>
void MathFile<T>::register_functions()
{
    File::register_functions();
    // Kinds that fail the settable test compile without this block and keep just the functions of
    // File.
    if constexpr (com::detail::math_file_settable<T>) {
        using V = value_class_t<T>;
        // The false flag means no result slot, so the new value sits in slot 0. The lambda holds
        // this, so it must not run after the file is gone.
        register_function(Function{
            "set", {V::static_type}, false, [this](Arguments& arguments) { set(slot_value<V>(arguments, 0)); }});
    }
}

// The member template is defined in this source file, so other sources can link to it only for the
// kinds instantiated here.
#define VORN_MATH_FILE_INSTANTIATE_(Alias, T) template class MathFile<T>;
VORN_MATH_FILE_KINDS(VORN_MATH_FILE_INSTANTIATE_)
#undef VORN_MATH_FILE_INSTANTIATE_

namespace {

// A kind built from a name and one value of code `V::static_type`.
template <typename T, typename V = value_class_t<T>>
void register_single(const char* type_name)
{
    // The cast matters where V is not the natural class of T: for com::FileUInt, an INT of -1 is
    // stored as 4294967295.
    register_constructor(
        Constructor{type_name, {Type::STRING, V::static_type}, [](const Arguments& arguments) {
                        return std::unique_ptr<ContextItem>(std::make_unique<MathFile<T>>(
                            slot_value<ValueSTRING>(arguments, 0), static_cast<T>(slot_value<V>(arguments, 1))));
                    }});
}

std::unique_ptr<ContextItem> make_box_file(const Arguments& arguments)
{
    // Corners in the given order, not sorted.
    return std::make_unique<FileAABB>(slot_value<ValueSTRING>(arguments, 0),
                                      AABB(slot_value<ValueVEC3>(arguments, 1), slot_value<ValueVEC3>(arguments, 2)));
}

std::unique_ptr<ContextItem> make_matrix_list_file(const Arguments& arguments)
{
    const std::string& name = slot_value<ValueSTRING>(arguments, 0);
    const auto& elements = slot_value<ValueARRAY>(arguments, 1);
    std::vector<glm::mat4> matrices;
    matrices.reserve(elements.size());
    // The constructor record can demand only an ARRAY, so the element types are checked here, and
    // the first mismatch aborts the build. An empty array gives a file with no matrices.
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const auto* matrix = value_cast<ValueMAT4X4>(elements[i]);
        if (!matrix)
            throw TypeError(fmt::format("When trying to construct com::FileMat4x4Array. Element {} expected to be "
                                        "mat4x4 but {} found",
                                        i, elements[i] ? type_name(elements[i]->type()) : "none"));
        // Copies the matrix, so later changes to the array's values do not reach the file.
        matrices.push_back(matrix->value);
    }
    return std::make_unique<FileMat4x4Array>(name, matrices);
}

} // namespace

void __com__reflection__detail__math_files_register_constructors()
{
    register_single<bool>("com::FileBool");
    register_single<std::int32_t>("com::FileInt");
    // Built from a signed INT, converted modulo 2^32; its "set" takes a UINT.
    register_single<std::uint32_t, ValueINT>("com::FileUInt");
    register_single<float>("com::FileScalar");
    register_single<glm::ivec2>("com::FileVec2i");
    register_single<glm::ivec3>("com::FileVec3i");
    register_single<glm::ivec4>("com::FileVec4i");
    register_single<glm::uvec2>("com::FileVec2u");
    register_single<glm::uvec3>("com::FileVec3u");
    register_single<glm::uvec4>("com::FileVec4u");
    register_single<glm::vec2>("com::FileVec2");
    register_single<glm::vec3>("com::FileVec3");
    register_single<glm::vec4>("com::FileVec4");
    register_single<glm::mat2>("com::FileMat2x2");
    register_single<glm::mat3>("com::FileMat3x3");
    register_single<glm::mat4>("com::FileMat4x4");
    // Two values after the name do not fit register_single, hence a factory of its own.
    register_constructor(Constructor{"com::FileAABB", {Type::STRING, Type::VEC3, Type::VEC3}, make_box_file});
    register_constructor(Constructor{"com::FileMat4x4Array", {Type::STRING, Type::ARRAY}, make_matrix_list_file});
}

} // namespace com
