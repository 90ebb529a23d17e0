// Files the build copies beside the page, imported for their URL.
declare module "*?url" {
  const url: string;
  export default url;
}
