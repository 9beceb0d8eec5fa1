// The notices of the open-source software in the build. The page's build
// writes the text in place of the mark below once it knows every module it
// bundled (tools/notices.mjs); this module is a chunk of its own, fetched
// only when the licences dialog opens.
const notices: string = '__TORVANE_NOTICES__';
export default notices;
