// Owning handles for libgit2 objects: each is a unique_ptr whose deleter is the
// library's own free function, so every handle is released on every path.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <git2.h>

namespace tarnwick::git {

namespace detail {
template <class T, void (*Free)(T*)>
struct Freer {
  void operator()(T* object) const { Free(object); }
};
}  // namespace detail

template <class T, void (*Free)(T*)>
using Handle = std::unique_ptr<T, detail::Freer<T, Free>>;

using Repository = Handle<git_repository, git_repository_free>;
using Index = Handle<git_index, git_index_free>;
using Commit = Handle<git_commit, git_commit_free>;
using Tree = Handle<git_tree, git_tree_free>;
using TreeEntry = Handle<git_tree_entry, git_tree_entry_free>;
using Blob = Handle<git_blob, git_blob_free>;
using Object = Handle<git_object, git_object_free>;
using Reference = Handle<git_reference, git_reference_free>;
using ReferenceIterator = Handle<git_reference_iterator, git_reference_iterator_free>;
using Signature = Handle<git_signature, git_signature_free>;
using StatusList = Handle<git_status_list, git_status_list_free>;
using Reflog = Handle<git_reflog, git_reflog_free>;
using OwnedWorktree = Handle<git_worktree, git_worktree_free>;
using OwnedSubmodule = Handle<git_submodule, git_submodule_free>;
using Remote = Handle<git_remote, git_remote_free>;
using Diff = Handle<git_diff, git_diff_free>;
using ConflictIterator = Handle<git_index_conflict_iterator, git_index_conflict_iterator_free>;
using BranchIterator = Handle<git_branch_iterator, git_branch_iterator_free>;
using AnnotatedCommit = Handle<git_annotated_commit, git_annotated_commit_free>;
using Rebase = Handle<git_rebase, git_rebase_free>;
using Revwalk = Handle<git_revwalk, git_revwalk_free>;
using Blame = Handle<git_blame, git_blame_free>;
using DiffStats = Handle<git_diff_stats, git_diff_stats_free>;
using Config = Handle<git_config, git_config_free>;

// A string array that libgit2 filled (git_remote_list and the like).
class OwnedStrArray {
 public:
  OwnedStrArray() = default;
  OwnedStrArray(const OwnedStrArray&) = delete;
  OwnedStrArray& operator=(const OwnedStrArray&) = delete;
  ~OwnedStrArray() { git_strarray_dispose(&array_); }

  git_strarray* out() { return &array_; }
  const git_strarray& get() const { return array_; }

 private:
  git_strarray array_{nullptr, 0};
};

// A buffer that libgit2 filled (git_blob_filter and the like).
class OwnedBuf {
 public:
  OwnedBuf() = default;
  OwnedBuf(const OwnedBuf&) = delete;
  OwnedBuf& operator=(const OwnedBuf&) = delete;
  ~OwnedBuf() { git_buf_dispose(&buffer_); }

  git_buf* out() { return &buffer_; }
  std::string_view view() const { return {buffer_.ptr ? buffer_.ptr : "", buffer_.size}; }

 private:
  git_buf buffer_ = GIT_BUF_INIT;
};

// A string array that points into our own strings, handed to libgit2 as
// pathspecs. The strings must outlive the view.
class PathspecView {
 public:
  explicit PathspecView(const std::vector<std::string>& paths) {
    pointers_.reserve(paths.size());
    for (const auto& path : paths)
      pointers_.push_back(const_cast<char*>(path.c_str()));
    array_.strings = pointers_.data();
    array_.count = pointers_.size();
  }
  PathspecView(const PathspecView&) = delete;
  PathspecView& operator=(const PathspecView&) = delete;

  const git_strarray* get() const { return &array_; }

 private:
  std::vector<char*> pointers_;
  git_strarray array_{nullptr, 0};
};

}  // namespace tarnwick::git
