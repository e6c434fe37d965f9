<?php
// BLOG_TITLE_HERE engine
