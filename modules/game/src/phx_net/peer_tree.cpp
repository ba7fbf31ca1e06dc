/*
 * Gives a network peer its own folder tree with a timer, networking and optional physics, so that
 * several peers can live in one process. The modules work on the global root, which a Scope points
 * at this tree and later puts back. Unlike seconds(), round() opens no Scope, so its caller must
 * hold one.
 */
#include "game/phx_net/peer_tree.hpp"

#include "com/folder.hpp"
#include "com/runner.hpp"
#include "net/index.hpp"
#include "osi/index.hpp"
#include "osi/run.hpp"
#include "osi/timer.hpp"
#include "phx/index.hpp"

namespace gam::phx_net {

namespace {

// The part of "osi" that the network and physics parts read: the timer and the runner folders.
void add_round_folders(com::Folder* root)
{
    auto* osi = root->push_back<com::Folder>(std::string("osi"));
    auto* runners = osi->push_back<com::Folder>(std::string("runners"));
    runners->push_back<com::Folder>(std::string("updaters"));
    runners->push_back<com::Folder>(std::string("presenters"));
    osi->push_back<osi::Timer>();
}

} // namespace

// Remembers the root it found, so nested scopes must end in reverse order.
PeerTree::Scope::Scope(const PeerTree& tree) : previous_(com::root()) { com::set_root(tree.root_); }

PeerTree::Scope::~Scope() { com::set_root(previous_); }

PeerTree::PeerTree(const std::string& name, bool physics) : root_(new com::Folder(name)), physics_(physics)
{
    const Scope scope(*this);
    // Comes before the boots, which read these folders.
    add_round_folders(root_);
    if (physics_)
        phx::boot(root_);
    net::boot(root_);
}

PeerTree::~PeerTree()
{
    {
        // Shuts down in reverse boot order. The block ends the scope, restoring the earlier root,
        // before the tree is deleted.
        const Scope scope(*this);
        net::shutdown(root_);
        if (physics_)
            phx::shutdown(root_);
        root_->clear();
    }
    delete root_;
}

// Runs the updaters but no presenters. A null `skipped` leaves none out, and `after` is called
// before the timer finishes the round.
void PeerTree::round(float dt, const com::Runner* skipped, const std::function<void()>& after)
{
    osi::Timer* timer = osi::get_timer();
    timer->set_dt(dt);
    osi::run_runners(osi::get_updaters(), [skipped](com::Runner* runner) { return runner != skipped; });
    if (after)
        after();
    timer->finish_round();
}

double PeerTree::seconds() const
{
    const Scope scope(*this);
    return osi::get_timer()->passed_seconds();
}

} // namespace gam::phx_net
