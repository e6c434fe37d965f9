#pragma once

#include <memory>

// Records are shared objects: the model, the window and the workflows hold the same ones.
class Blog;
class Article;
class Image;
class File;
class Doc;

using BlogPtr = std::shared_ptr<Blog>;
using ArticlePtr = std::shared_ptr<Article>;
using ImagePtr = std::shared_ptr<Image>;
using FilePtr = std::shared_ptr<File>;
