#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "com/file.hpp"
#include "com/folder.hpp"

namespace items_test {

// Counts the content-changed notices of one file while it lives.
class Recorder : public com::File {
public:
    explicit Recorder(com::File* watched) : com::File("recorder"), watched_(watched)
    {
        watched_->register_on_content_changed(this);
    }
    ~Recorder() noexcept(false) override { watched_->unregister_on_content_changed(this); }
    void on_content_changed(com::File*) override { ++count; }

    int count = 0;

private:
    com::File* watched_;
};

// A detached tree root that is emptied before it goes.
class Tree : public ::testing::Test {
protected:
    ~Tree() override { root.clear(); }
    std::unique_ptr<com::Folder> owner = std::make_unique<com::Folder>("root");
    com::Folder& root = *owner;
};

inline void expect_near(const glm::vec3& a, const glm::vec3& b, float eps = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// Same rotation (q and -q are one rotation).
inline void expect_same_rotation(const glm::quat& a, const glm::quat& b, float eps = 1e-5f)
{
    EXPECT_NEAR(std::abs(glm::dot(a, b)), 1.0f, eps);
}

inline void expect_identity(const glm::mat4& m, float eps = 1e-5f)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(m[c][r], c == r ? 1.0f : 0.0f, eps) << "column " << c << " row " << r;
}

} // namespace items_test
