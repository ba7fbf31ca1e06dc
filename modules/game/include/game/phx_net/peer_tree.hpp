#pragma once

// One peer of the phx_net benchmark: an item tree of its own beside the program's, with the
// round timer and updaters folder the frame loop would give it, the network module and, on
// the server, the physics module. It has no window and no input: those stay with the program.
// The benchmark drives its rounds itself, at a fixed dt and as fast as they go.

#include <functional>
#include <string>

namespace com {
class Folder;
class Runner;
} // namespace com

namespace gam::phx_net {

class PeerTree {
public:
    PeerTree(const std::string& name, bool physics);
    PeerTree(const PeerTree&) = delete;
    PeerTree& operator=(const PeerTree&) = delete;
    ~PeerTree();

    // Makes this tree the current root while it lives; the previous root comes back after.
    class Scope {
    public:
        explicit Scope(const PeerTree& tree);
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ~Scope();

    private:
        com::Folder* previous_;
    };

    com::Folder* root() const noexcept { return root_; }
    // One round of dt seconds: every updater below the tree's updaters folder but `skipped`,
    // then `after` (which may run the skipped one itself), then the timer counts the round.
    // Call inside a Scope.
    void round(float dt, const com::Runner* skipped = nullptr, const std::function<void()>& after = {});
    // The running time of the rounds so far (seconds).
    double seconds() const;

private:
    com::Folder* root_;
    bool physics_;
};

} // namespace gam::phx_net
