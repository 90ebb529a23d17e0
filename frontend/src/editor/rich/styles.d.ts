// Style sheets imported for their effect on the page (Vite adds them).
declare module "*.css";
