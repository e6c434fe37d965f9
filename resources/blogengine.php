<?php
/*
 * Blog engine: hands the blog's page (index.html) the articles it shows.
 *
 *   blogengine.php?article=<article key>   that one article
 *   blogengine.php[?page=<n>]              the newest articles, ten per page
 *
 * The answer is an HTML fragment that the page places into its content area; anything that
 * cannot be served gets status 404 and a short notice.
 *
 * Every answer can be cached by browsers and by any shared cache in front (a CDN, a reverse
 * proxy): it carries a strong ETag (a hash of the body sent) and, when it was read from files,
 * Last-Modified (the newest of them); a GET or HEAD whose If-None-Match (or, without one,
 * If-Modified-Since) still matches is answered 304 Not Modified with no body. Shared caches
 * keep an article five minutes, a list page or a notice one minute, and revalidate; browsers
 * always revalidate. No cookies, no sessions. An article key is the article's UUID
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

// How long shared caches may keep an answer before revalidating it.
define('CACHE_ARTICLE', 'public, max-age=0, s-maxage=300, stale-while-revalidate=60');
define('CACHE_LIST', 'public, max-age=0, s-maxage=60, stale-while-revalidate=30');
define('CACHE_NOT_FOUND', 'public, max-age=0, s-maxage=60');

header('Content-Type: text/html; charset=utf-8');
header('X-Content-Type-Options: nosniff');

// The newest modification time of the files this answer was read from (0: none).
$newest_read = 0;

function note_read($path)
{
    global $newest_read;
    $time = @filemtime($path);
    if ($time !== false && $time > $newest_read) {
        $newest_read = $time;
    }
}

// The entity tags an If-None-Match header lists, as bare opaque values: weak or strong alike
// (a GET compares them weakly), and with the "-gzip" that some servers' compression appends
// taken off, so that a tag handed out before compression still matches. "*" stays "*".
function requested_tags($header)
{
    $tags = array();
    foreach (explode(',', $header) as $item) {
        $item = trim($item);
        if ($item === '*') {
            $tags[] = '*';
            continue;
        }
        if (strncmp($item, 'W/', 2) === 0) {
            $item = substr($item, 2);
        }
        if (strlen($item) < 2 || $item[0] !== '"' || substr($item, -1) !== '"') {
            continue;
        }
        $value = substr($item, 1, -1);
        if (substr($value, -5) === '-gzip') {
            $value = substr($value, 0, -5);
        }
        $tags[] = $value;
    }
    return $tags;
}

// Whether the client's copy is still the one this answer would send.
function client_copy_is_current($tag, $status)
{
    $method = isset($_SERVER['REQUEST_METHOD']) ? $_SERVER['REQUEST_METHOD'] : 'GET';
    if ($method !== 'GET' && $method !== 'HEAD') {
        return false;
    }
    if (isset($_SERVER['HTTP_IF_NONE_MATCH'])) {
        $tags = requested_tags($_SERVER['HTTP_IF_NONE_MATCH']);
        // "*" stands for any current representation; a notice of something missing is none.
        return in_array($tag, $tags, true) || ($status === 200 && in_array('*', $tags, true));
    }
    global $newest_read;
    if ($newest_read > 0 && isset($_SERVER['HTTP_IF_MODIFIED_SINCE'])) {
        $since = strtotime($_SERVER['HTTP_IF_MODIFIED_SINCE']);
        return $since !== false && $newest_read <= $since;
    }
    return false;
}

// Sends the answer gathered in the output buffer with its validators and caching rules, or
// 304 Not Modified when the client's copy is current.
function send_answer($status, $cacheControl)
{
    global $newest_read;
    $body = ob_get_clean();
    $tag = substr(hash('sha256', $body), 0, 32);
    http_response_code($status);
    header('ETag: "' . $tag . '"');
    if ($newest_read > 0) {
        header('Last-Modified: ' . gmdate('D, d M Y H:i:s', $newest_read) . ' GMT');
    }
    header('Cache-Control: ' . $cacheControl);
    header('Vary: Accept-Encoding');
    if (client_copy_is_current($tag, $status)) {
        http_response_code(304);
        header_remove('Content-Type');
        exit;
    }
    header('Content-Length: ' . strlen($body));
    echo $body;
    exit;
}

ob_start();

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
    echo '<div class="notice notfound">', "\n",
        '<h2>Not found</h2>', "\n",
        '<p>', $what, '</p>', "\n",
        '<p><a href="?">Go to the newest articles</a></p>', "\n",
        '</div>', "\n";
    send_answer(404, CACHE_NOT_FOUND);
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
    note_read(articles_folder());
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
    note_read($path);
    note_read(articles_folder());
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
    note_read($path);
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
    send_answer(200, CACHE_ARTICLE);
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
        send_answer(200, CACHE_LIST);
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
    send_answer(200, CACHE_LIST);
}

if (array_key_exists('article', $_GET)) {
    show_article($_GET['article']);
} else {
    show_page(array_key_exists('page', $_GET) ? $_GET['page'] : null);
}
