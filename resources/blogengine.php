<?php
/*
 * Blog engine: hands the blog's page (index.html) the articles it shows.
 *
 *   blogengine.php?article=<article key>   that one article
 *   blogengine.php[?page=<n>]              the newest articles, ten per page
 *
 * The answer is an HTML fragment that the page places into its content area; anything that
 * cannot be served gets status 404 and a short notice. An article key is the article's UUID
 * (upper-case hexadecimal, 8-4-4-4-12), a hyphen and its ISO 8601 date-time; only a value of
 * exactly that shape is ever used to name a file, and only files in articles/ are read.
 *
 * Runs on PHP 7.4 and PHP 8.
 */

define('ARTICLES_PER_PAGE', 10);
define('ARTICLE_KEY_PATTERN',
    '/\A[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}-'
    . '[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(?:Z|[+-][0-9]{2}:[0-9]{2})\z/D');

// Publishing leaves an index of the article keys, newest first, beside articles/: a header
// line, then one record per article, each key padded with blanks to the same width, so a
// page of the list is one seek and one read however many articles there are.
define('INDEX_FILE', 'articles-index.txt');
define('INDEX_HEADER', "scrivlet-articles-index 1\n");
define('INDEX_RECORD', 63);

header('Content-Type: text/html; charset=utf-8');
header('X-Content-Type-Options: nosniff');
header('Cache-Control: no-cache');

function articles_folder()
{
    return __DIR__ . DIRECTORY_SEPARATOR . 'articles';
}

function is_article_key($value)
{
    return is_string($value) && preg_match(ARTICLE_KEY_PATTERN, $value) === 1;
}

function not_found($what)
{
    http_response_code(404);
    echo '<div class="notice notfound">', "\n",
        '<h2>Not found</h2>', "\n",
        '<p>', $what, '</p>', "\n",
        '<p><a href="?">Go to the newest articles</a></p>', "\n",
        '</div>', "\n";
    exit;
}

// The instant an article was written, from the date-time at the end of its key.
function key_timestamp($key)
{
    try {
        $date = new DateTimeImmutable(substr($key, 37));
        return $date->getTimestamp();
    } catch (Exception $e) {
        return 0;
    }
}

// Every article key in articles/, newest first, by scanning the folder.
function scanned_article_keys()
{
    $names = @scandir(articles_folder());
    if ($names === false) {
        return array();
    }
    $keys = array();
    foreach ($names as $name) {
        if (is_article_key($name) && is_file(articles_folder() . DIRECTORY_SEPARATOR . $name)) {
            $keys[$name] = key_timestamp($name);
        }
    }
    uksort($keys, function ($a, $b) use ($keys) {
        if ($keys[$a] !== $keys[$b]) {
            return $keys[$a] < $keys[$b] ? 1 : -1;
        }
        return strcmp($b, $a);
    });
    return array_keys($keys);
}

// The index, when it can be trusted: present, well formed, and written no earlier than the
// folder last changed (an article added or removed by any other means makes it stale).
// Gives the open file and the number of keys, or null.
function open_index()
{
    $path = __DIR__ . DIRECTORY_SEPARATOR . INDEX_FILE;
    $indexTime = @filemtime($path);
    $folderTime = @filemtime(articles_folder());
    $size = @filesize($path);
    if ($indexTime === false || $folderTime === false || $size === false || $indexTime < $folderTime) {
        return null;
    }
    $body = $size - strlen(INDEX_HEADER);
    if ($body < 0 || $body % INDEX_RECORD !== 0) {
        return null;
    }
    $file = @fopen($path, 'rb');
    if ($file === false) {
        return null;
    }
    if (fread($file, strlen(INDEX_HEADER)) !== INDEX_HEADER) {
        fclose($file);
        return null;
    }
    return array($file, intdiv($body, INDEX_RECORD));
}

// Keys $first .. $first + $count - 1 of the index, or null when a record is not a key.
function index_keys($file, $first, $count)
{
    if ($count <= 0) {
        return array();
    }
    fseek($file, strlen(INDEX_HEADER) + $first * INDEX_RECORD);
    $data = fread($file, $count * INDEX_RECORD);
    if ($data === false || strlen($data) !== $count * INDEX_RECORD) {
        return null;
    }
    $keys = array();
    foreach (str_split($data, INDEX_RECORD) as $record) {
        $key = rtrim($record, " \n");
        if (!is_article_key($key)) {
            return null;
        }
        $keys[] = $key;
    }
    return $keys;
}

// One page of keys (newest first) and the number of keys in all: from the index when it can
// be trusted, else from a scan of the folder.
function article_page_keys($page)
{
    $index = open_index();
    if ($index !== null) {
        list($file, $total) = $index;
        $first = ($page - 1) * ARTICLES_PER_PAGE;
        $keys = index_keys($file, $first, max(0, min(ARTICLES_PER_PAGE, $total - $first)));
        fclose($file);
        if ($keys !== null) {
            return array($keys, $total);
        }
    }
    $all = scanned_article_keys();
    return array(array_slice($all, ($page - 1) * ARTICLES_PER_PAGE, ARTICLES_PER_PAGE), count($all));
}

function article_text($key)
{
    $path = articles_folder() . DIRECTORY_SEPARATOR . $key;
    if (!is_file($path)) {
        return false;
    }
    return @file_get_contents($path);
}

function show_article($key)
{
    if (!is_article_key($key)) {
        not_found('There is no article at this address.');
    }
    $text = article_text($key);
    if ($text === false) {
        not_found('There is no article at this address.');
    }
    echo '<div class="single">', "\n", $text, "\n", '</div>', "\n";
}

function show_page($pageValue)
{
    $page = 1;
    if ($pageValue !== null) {
        if (!is_string($pageValue) || preg_match('/\A[1-9][0-9]{0,8}\z/D', $pageValue) !== 1) {
            not_found('There is no such page.');
        }
        $page = (int) $pageValue;
    }
    list($keys, $total) = article_page_keys($page);
    $pages = max(1, (int) ceil($total / ARTICLES_PER_PAGE));
    if ($page > $pages) {
        not_found('There is no such page.');
    }
    if ($total === 0) {
        echo '<div class="notice empty"><p>No articles yet.</p></div>', "\n";
        return;
    }
    echo '<div class="articlelist">', "\n";
    foreach ($keys as $key) {
        $text = article_text($key);
        if ($text !== false) {
            echo $text, "\n";
        }
    }
    echo '</div>', "\n";
    if ($pages > 1) {
        echo '<nav class="pager">';
        if ($page > 1) {
            $newer = $page - 1 === 1 ? '?' : '?page=' . ($page - 1);
            echo '<a class="newer" href="', $newer, '">&larr; Newer articles</a>';
        }
        echo '<span class="pagenumber">Page ', $page, ' of ', $pages, '</span>';
        if ($page < $pages) {
            echo '<a class="older" href="?page=', $page + 1, '">Older articles &rarr;</a>';
        }
        echo '</nav>', "\n";
    }
}

if (array_key_exists('article', $_GET)) {
    show_article($_GET['article']);
} else {
    show_page(array_key_exists('page', $_GET) ? $_GET['page'] : null);
}
